// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/passphrase.h"

#include <sodium.h>
#include <zxcvbn.h>

#include <cmath>
#include <iterator>

namespace corvane {

namespace {

// Short, common, distinct English words, easy to type and to tell apart when read aloud.
constexpr const char* kWords[] = {
    "able",     "acid",    "acorn",    "acre",    "actor",   "adapt",   "admit",   "adult",
    "agent",    "agile",   "agree",    "aisle",   "alarm",   "album",   "alert",   "alley",
    "alloy",    "alpha",   "amber",    "ample",   "anchor",  "angle",   "ankle",   "antler",
    "apple",    "apricot", "apron",    "arcade",  "arena",   "argue",   "armor",   "aroma",
    "arrow",    "artist",  "ashen",    "aspen",   "atlas",   "attic",   "audio",   "autumn",
    "avoid",    "awake",   "badge",    "bagel",   "baker",   "ballad",  "balmy",   "bamboo",
    "banjo",    "banner",  "barn",     "barrel",  "basil",   "basin",   "batch",   "beach",
    "beacon",   "beard",   "beast",    "beaver",  "beetle",  "bench",   "berry",   "bingo",
    "birch",    "bishop",  "bison",    "blade",   "blank",   "blanket", "blaze",   "blend",
    "bloom",    "blossom", "board",    "boat",    "bonnet",  "bonus",   "boost",   "booth",
    "bottle",   "bounce",  "bowl",     "bramble", "brave",   "bread",   "breeze",  "brick",
    "bride",    "bridge",  "brief",    "brisk",   "bronze",  "broom",   "brush",   "bucket",
    "buddy",    "buffalo", "bugle",    "bundle",  "bunny",   "burst",   "butter",  "button",
    "cabbage",  "cabin",   "cable",    "cactus",  "camel",   "cameo",   "canal",   "candle",
    "canoe",    "canvas",  "canyon",   "caramel", "cargo",   "carpet",  "carrot",  "cashew",
    "castle",   "cattle",  "cavern",   "cedar",   "cellar",  "cereal",  "chalk",   "chapel",
    "charm",    "cheek",   "cheese",   "cherry",  "chess",   "chest",   "chief",   "chime",
    "chorus",   "cider",   "cinema",   "circle",  "citrus",  "civic",   "clam",    "clay",
    "cliff",    "climb",   "clock",    "cloud",   "clover",  "coach",   "coast",   "cobalt",
    "cobra",    "cocoa",   "comb",     "comet",   "compass", "cookie",  "copper",  "coral",
    "cotton",   "couch",   "cougar",   "cover",   "coyote",  "crab",    "cradle",  "craft",
    "crane",    "crater",  "crayon",   "creek",   "cricket", "crisp",   "crown",   "crumb",
    "crystal",  "cube",    "cupcake",  "cupid",   "curtain", "cushion", "cycle",   "dagger",
    "daisy",    "dance",   "dawn",     "decoy",   "delta",   "denim",   "dentist", "desert",
    "diary",    "dingo",   "dinner",   "dish",    "dock",    "dolphin", "domino",  "donkey",
    "dough",    "dragon",  "drawer",   "dream",   "drift",   "drizzle", "drum",    "duck",
    "dune",     "dynamo",  "eagle",    "earth",   "easel",   "easter",  "echo",    "eclipse",
    "elbow",    "elder",   "elk",      "elm",     "ember",   "emerald", "empty",   "engine",
    "equal",    "estate",  "ethic",    "event",   "exact",   "fable",   "fabric",  "falcon",
    "fancy",    "farm",    "feast",    "feather", "fence",   "fern",    "ferry",   "fever",
    "fiber",    "fiddle",  "field",    "finch",   "fjord",   "flag",    "flame",   "flannel",
    "flask",    "fleet",   "flint",    "float",   "flock",   "flute",   "focus",   "foggy",
    "forest",   "fossil",  "fountain", "fox",     "frame",   "fresh",   "frost",   "fruit",
    "fudge",    "gadget",  "galaxy",   "garden",  "garlic",  "gazelle", "gecko",   "gentle",
    "geyser",   "ghost",   "giant",    "ginger",  "glacier", "glade",   "glass",   "glove",
    "goat",     "goblet",  "golden",   "goose",   "gopher",  "grain",   "granite", "grape",
    "gravel",   "gravy",   "green",    "griffin", "grove",   "guitar",  "gull",    "habit",
    "hammer",   "hamster", "harbor",   "harp",    "hatch",   "haven",   "hazard",  "hazel",
    "heart",    "hedge",   "helmet",   "herb",    "hermit",  "heron",   "hickory", "hiking",
    "hollow",   "honey",   "hoop",     "horizon", "hornet",  "horse",   "hotel",   "humble",
    "husky",    "igloo",   "index",    "indigo",  "inlet",   "iris",    "island",  "ivory",
    "jacket",   "jaguar",  "jasmine",  "jelly",   "jester",  "jewel",   "jigsaw",  "jolly",
    "journal",  "jungle",  "juniper",  "kayak",   "kernel",  "kettle",  "kidney",  "kitten",
    "kiwi",     "knee",    "knot",     "koala",   "label",   "ladder",  "lagoon",  "lake",
    "lamp",     "lantern", "lark",     "laser",   "lasso",   "lava",    "lawn",    "ledger",
    "lemon",    "lemur",   "lens",     "level",   "liberty", "lilac",   "lily",    "lime",
    "linen",    "lion",    "lizard",   "llama",   "lobby",   "lobster", "locket",  "lodge",
    "lotus",    "lucky",   "lunar",    "lyric",   "magnet",  "magpie",  "mammoth", "mango",
    "manor",    "maple",   "marble",   "market",  "marsh",   "meadow",  "melon",   "mercy",
    "meringue", "metal",   "meteor",   "mild",    "minnow",  "mint",    "mirror",  "mitten",
    "model",    "mohair",  "molar",    "monkey",  "moose",   "mosaic",  "moss",    "motor",
    "mouse",    "muffin",  "mural",    "museum",  "music",   "mustard", "napkin",  "narwhal",
    "nation",   "navy",    "nectar",   "needle",  "nest",    "nickel",  "noble",   "noodle",
    "north",    "novel",   "nugget",   "nutmeg",  "oasis",   "oatmeal", "oboe",    "ocean",
    "olive",    "onion",   "opal",     "orbit",   "orca",    "orchid",  "osprey",  "otter",
    "oven",     "owl",     "oyster",   "paddle",  "palace",  "panda",   "paper",   "paprika",
    "parade",   "parrot",  "pasta",    "peach",   "peanut",  "pearl",   "pebble",  "pelican",
    "pencil",   "penguin", "pepper",   "pewter",  "piano",   "picnic",  "pigeon",  "pillow",
    "pilot",    "pine",    "pirate",   "pizza",   "planet",  "plaza",   "plum",    "plume",
    "poem",     "polar",   "pond",     "poppy",   "potato",  "pottery", "prairie", "pretzel",
    "prism",    "pumpkin", "puppet",   "puzzle",  "quail",   "quartz",  "quest",   "quilt",
    "quiver",   "rabbit",  "radar",    "radio",   "radish",  "raft",    "rain",    "raisin",
    "rattle",   "raven",   "recipe",   "reef",    "relic",   "ribbon",  "rice",    "riddle",
    "ridge",    "river",   "robin",    "rocket",  "rodeo",   "rose",    "rover",   "ruby",
};
static_assert(std::size(kWords) == kPassphraseWordCount);

}  // namespace

double passphrase_bits(const char* passphrase) {
    if (passphrase == nullptr || *passphrase == '\0')
        return 0;
    return ZxcvbnMatch(passphrase, nullptr, nullptr);
}

std::string passphrase_strength_text(double bits) {
    if (bits < 28)
        return "Very weak: among the first guesses an attacker tries. Use a longer passphrase, "
               "or a suggested one.";
    if (bits < 45)
        return "Weak: within reach of guessing. Use a longer passphrase, or a suggested one.";
    if (bits < kWeakPassphraseBits)
        return "Fair, but below 60 bits: an attacker with time may guess it. Add words, or use "
               "a suggested one.";
    if (bits < 80)
        return "Strong.";
    return "Very strong.";
}

const char* passphrase_word(size_t index) {
    return index < kPassphraseWordCount ? kWords[index] : "";
}

std::string generate_passphrase(int words) {
    if (sodium_init() < 0)
        return {};
    std::string passphrase;
    passphrase.reserve(static_cast<size_t>(words) * 10);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            passphrase += ' ';
        passphrase += kWords[randombytes_uniform(static_cast<uint32_t>(kPassphraseWordCount))];
    }
    return passphrase;
}

double generated_passphrase_bits(int words) {
    return words * std::log2(static_cast<double>(kPassphraseWordCount));
}

}  // namespace corvane

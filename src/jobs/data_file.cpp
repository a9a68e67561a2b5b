// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/data_file.h"

#include <filesystem>

#include "jobs/conversion.h"
#include "jobs/messages.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "runtime/stored_picture.h"

namespace corvane {

namespace {

// The second line of the load message when the file is named: what went wrong, in words that
// do not repeat the first line, and what to do about it.
const char* load_reason_and_step(LoadError reason) {
    switch (reason) {
        case LoadError::None:
            return "";
        case LoadError::Missing:
            return "the file does not exist. Check the name, or choose the file again.";
        case LoadError::NotRegularFile:
            return "it is not a regular file. Choose an image file.";
        case LoadError::CannotRead:
            return "the file could not be read. Check that you may read it.";
        case LoadError::UnknownFormat:
            return "its contents are not PNG, JPEG, BMP, TIFF, TGA, ICO or JPEG 2000. Choose an "
                   "image in one of these formats.";
        case LoadError::Truncated:
            return "the file ends before its picture does. Choose a complete copy of the picture.";
        case LoadError::Damaged:
            return "the picture's data is damaged. Choose an undamaged copy of the picture.";
        case LoadError::TooLarge:
            return "the picture is past the size limits. Choose a smaller picture.";
        case LoadError::NoMemory:
            return "there is not enough memory to load it. Close other programs, or choose a "
                   "smaller picture.";
    }
    return "";
}

}  // namespace

std::string image_load_message(LoadError reason, const std::string& path) {
    // Memory is the same failure whatever stage met it.
    if (reason == LoadError::NoMemory)
        return kMessageNoMemory;
    if (path.empty())
        return std::string(kMessageImageLoadFailed) + "\n" + load_error_text(reason);
    return std::string(kMessageImageLoadFailed) + "\n" +
           std::filesystem::path(path).filename().string() + ": " + load_reason_and_step(reason);
}

bool load_carrier_image(AppState& state, const std::string& path, bool convert32,
                        MessageSink& sink) {
    LoadError reason = LoadError::None;
    ImagePtr image = convert32 ? load_image_for_32(path, &reason) : load_image(path, &reason);
    if (!image) {
        sink.show_message(kTitleError, image_load_message(reason, path), MessageIcon::Error);
        return false;
    }
    bool out_of_memory = false;
    StoredPicture stored = describe_picture_file(path, &out_of_memory);
    if (out_of_memory) {
        sink.show_message(kTitleError, kMessageNoMemory, MessageIcon::Error);
        return false;
    }
    note_decoded_alpha(stored, *image);
    state.current_image = std::move(image);
    state.current_stored = std::move(stored);
    // Only the conversion is wanted here: the image was just loaded from `path`.
    if (convert32)
        apply_conversion(state, true, path);
    return true;
}

const char* data_read_message(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok:
            return nullptr;
        case ReadStatus::Empty:
            return kMessageDataEmpty;
        case ReadStatus::TooLarge:
            return kMessageDataTooLarge;
        case ReadStatus::NoMemory:
            return kMessageNoMemory;
        case ReadStatus::CannotOpen:
        case ReadStatus::ReadError:
            break;
    }
    return kMessageDataReadFailed;
}

bool load_data_file(AppState& state, const std::string& path, MessageSink& sink) {
    ReadResult read = read_whole_file(path);
    if (const char* message = data_read_message(read.status)) {
        sink.show_message(kTitleError, with_system_reason(message, read.system_error),
                          MessageIcon::Error);
        return false;
    }
    state.compressed_buffer.reset();
    state.data_buffer = std::move(read.bytes);
    return true;
}

}  // namespace corvane

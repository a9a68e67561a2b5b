// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/encryption_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <string>

#include "common/secure_wipe.h"
#include "ui/page_controls.h"
#include "ui/passphrase.h"

namespace corvane {

namespace {

constexpr const char* kStrengths[] = {"32", "64", "128", "256", "512"};
const QString kKeyTitle =
    QStringLiteral("&Key (as long and complex as possible, at least 8 characters)");
const QString kPassphraseTitle = QStringLiteral("&Passphrase");

// Where the key frame lies at the reference font under each cipher; its field and show box
// move with it.
constexpr QRect kTaviKeyGroup{10, 210, 420, 53};
constexpr QRect kStrongKeyGroup{10, 70, 420, 53};

QRect field_in(const QRect& group) {
    return {group.x() + 10, group.y() + 20, 315, 25};
}
QRect show_in(const QRect& group) {
    return {group.x() + 330, group.y() + 20, 80, 25};
}

}  // namespace

EncryptionPage::EncryptionPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("encryption_page"));
    auto* cipher_choice_group = frame(this, "cipher_choice_group", QStringLiteral("&Cipher"),
                                      {10, 10, 420, 53}, kGrowWidth);
    cipher_box = place(new QComboBox(this), "cipher_box", {20, 30, 395, 25}, kGrowWidth);
    cipher_box->addItem(QString::fromLatin1(kCipherTavi));
    cipher_box->addItem(QString::fromLatin1(kCipherStrong));
    cipher_box->setToolTip(
        QStringLiteral("Strong: the data is sealed with XChaCha20-Poly1305 under a key derived "
                       "from a passphrase with Argon2id. Not readable by the Tavi setting or "
                       "older versions."));

    // Tavi.
    cipher_group =
        frame(this, "cipher_group", QStringLiteral("(En/De)cryption (Tavi-32 to Tavi-512)"),
              {10, 70, 420, 70}, kGrowWidth);
    encrypt_box =
        check_box(this, "encrypt_box", QStringLiteral("(En/De)crypt data &before steganographing"),
                  {20, 90, 395, 25}, false);
    cbc_box = check_box(this, "cbc_box", QStringLiteral("Cipher-block c&haining (requires IV)"),
                        {20, 110, 395, 25}, false);
    cbc_box->setEnabled(false);
    cbc_box->setToolTip(
        QStringLiteral("If unticked, Electronic codebook will be used (less secure)"));
    strength_group = frame(this, "strength_group", QStringLiteral("Algorithm &Strength (bits)"),
                           {10, 150, 420, 53}, kGrowWidth);
    strength_box = place(new QComboBox(this), "strength_box", {20, 170, 395, 25}, kGrowWidth);
    for (const char* strength : kStrengths)
        strength_box->addItem(QString::fromLatin1(strength));
    strength_box->setEnabled(false);
    key_group = frame(this, "key_group", kKeyTitle, kTaviKeyGroup, kGrowWidth);
    key_field = secret_field(this, "key_field", field_in(kTaviKeyGroup));
    key_field->setEnabled(false);
    key_field->setAccessibleName(QStringLiteral("Key"));
    key_show_box =
        show_box(this, "key_show_box", QStringLiteral("Sho&w"), show_in(kTaviKeyGroup), key_field);
    iv_group = frame(this, "iv_group",
                     QStringLiteral("I&V (CBC, as long and complex as possible, at least 8 "
                                    "characters)"),
                     {10, 270, 420, 53}, kGrowWidth);
    iv_field = secret_field(this, "iv_field", {20, 290, 315, 25});
    iv_field->setEnabled(false);
    iv_field->setAccessibleName(QStringLiteral("IV"));
    iv_show_box =
        show_box(this, "iv_show_box", QStringLiteral("Show"), {340, 290, 80, 25}, iv_field);

    // Strong.
    confirm_group = frame(this, "confirm_group", QStringLiteral("Co&nfirm passphrase"),
                          {10, 130, 420, 53}, kGrowWidth);
    confirm_field = secret_field(this, "confirm_field", {20, 150, 315, 25});
    confirm_field->setAccessibleName(QStringLiteral("Confirm passphrase"));
    confirm_field->setToolTip(
        QStringLiteral("Encode checks that this matches the passphrase; Decode does not need it"));
    passphrase_strength_group = frame(this, "passphrase_strength_group",
                                      QStringLiteral("Passphrase strength (zxcvbn's estimate)"),
                                      {10, 190, 420, 133}, kGrowWidth);
    strength_meter =
        place(new QProgressBar(this), "strength_meter", {20, 210, 395, 12}, kGrowWidth);
    strength_meter->setRange(0, 100);
    strength_meter->setTextVisible(false);
    strength_meter->setAccessibleName(QStringLiteral("Passphrase strength"));
    strength_text = place(new QLabel(this), "strength_text", {20, 226, 395, 60}, kGrowWidth);
    strength_text->setWordWrap(true);
    strength_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    suggest_button = push_button(this, "suggest_button", QStringLiteral("S&uggest a passphrase"),
                                 {20, 290, 190, 25});
    suggest_button->setToolTip(
        QStringLiteral("Puts %1 random words from a list of %2 into both fields (%3 bits); "
                       "write it down before you encode")
            .arg(kGeneratedPassphraseWords)
            .arg(kPassphraseWordCount)
            .arg(std::lround(generated_passphrase_bits())));

    auto* compression_group =
        frame(this, "compression_group", QStringLiteral("Compression (BriefLZ)"),
              {10, 330, 420, 53}, kGrowWidth);
    compress_box = check_box(this, "compress_box",
                             QStringLiteral("(Un)co&mpress data before encryption and "
                                            "steganographing"),
                             {20, 350, 395, 25}, false);
    strength_box->setAccessibleName(without_mnemonic(strength_group->title()));
    cipher_box->setAccessibleName(without_mnemonic(cipher_choice_group->title()));
    (void)compression_group;

    forward_mnemonic(cipher_choice_group, cipher_box);
    forward_mnemonic(strength_group, strength_box);
    forward_mnemonic(key_group, key_field);
    forward_mnemonic(iv_group, iv_field);
    forward_mnemonic(confirm_group, confirm_field);
    QWidget* const order[] = {cipher_box, encrypt_box,  cbc_box,       strength_box,
                              key_field,  key_show_box, confirm_field, suggest_button,
                              iv_field,   iv_show_box,  compress_box};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // The show box shows the confirmation too, so both can be compared.
    connect(key_show_box, &QCheckBox::toggled, confirm_field, [this](bool shown) {
        confirm_field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(encrypt_box, &QCheckBox::clicked, this, [this] {
        apply_encryption_rules(encrypt_box);
        emit changed();
    });
    connect(cbc_box, &QCheckBox::clicked, this, [this] {
        apply_encryption_rules(cbc_box);
        emit changed();
    });
    connect(cipher_box, &QComboBox::currentIndexChanged, this, [this] {
        apply_cipher_choice();
        emit cipher_changed();
        emit changed();
    });
    connect(strength_box, &QComboBox::activated, this, &EncryptionPage::changed);
    for (QLineEdit* field : {key_field, iv_field, confirm_field})
        connect(field, &QLineEdit::textChanged, this, &EncryptionPage::changed);
    connect(key_field, &QLineEdit::textChanged, this, &EncryptionPage::update_strength);
    connect(suggest_button, &QPushButton::clicked, this, &EncryptionPage::suggest_passphrase);
    apply_cipher_choice();
}

void EncryptionPage::fill_strength_list() {
    strength_box->setCurrentIndex(strength_box->count() - 1);
    for (int i = 0; i < strength_box->count(); ++i) {
        const QString text = strength_box->itemText(i);
        strength_box->setItemData(i, text.toInt());
        strength_box->setItemText(i, text + QStringLiteral(" bits"));
    }
}

bool EncryptionPage::strong() const {
    return cipher_box->currentIndex() == 1;
}

void EncryptionPage::apply_encryption_rules(QObject* clicked) {
    if (clicked == encrypt_box) {
        const bool on = encrypt_box->isChecked();
        cbc_box->setEnabled(on);
        strength_box->setEnabled(on);
        key_field->setEnabled(on);
        key_show_box->setEnabled(on);
        iv_field->setEnabled(on && cbc_box->isChecked());
        iv_show_box->setEnabled(iv_field->isEnabled());
    } else if (clicked == cbc_box) {
        iv_field->setEnabled(cbc_box->isChecked());
        iv_show_box->setEnabled(iv_field->isEnabled());
    }
}

void EncryptionPage::apply_cipher_choice() {
    const bool is_strong = strong();
    for (QWidget* tavi :
         std::initializer_list<QWidget*>{cipher_group, encrypt_box, cbc_box, strength_group,
                                         strength_box, iv_group, iv_field, iv_show_box})
        tavi->setVisible(!is_strong);
    for (QWidget* passphrase :
         std::initializer_list<QWidget*>{confirm_group, confirm_field, passphrase_strength_group,
                                         strength_meter, strength_text, suggest_button})
        passphrase->setVisible(is_strong);
    const QRect group = is_strong ? kStrongKeyGroup : kTaviKeyGroup;
    set_base_geometry(key_group, group);
    set_base_geometry(key_field, field_in(group));
    set_base_geometry(key_show_box, show_in(group));
    key_group->setTitle(is_strong ? kPassphraseTitle : kKeyTitle);
    key_field->setAccessibleName(is_strong ? QStringLiteral("Passphrase") : QStringLiteral("Key"));
    if (is_strong) {
        key_field->setEnabled(true);
        key_show_box->setEnabled(true);
    } else {
        apply_encryption_rules(encrypt_box);
    }
    update_strength();
    relayout(scale_, extra_);
}

bool EncryptionPage::passphrase_confirmed() const {
    return !strong() || confirm_field->text() == key_field->text();
}

void EncryptionPage::relayout(const LayoutScale& scale, const QSize& extra) {
    scale_ = scale;
    extra_ = extra;
    apply_layout_scale(this, scale, extra);
}

void EncryptionPage::update_strength() {
    if (!strong())
        return;
    const QString text = key_field->text();
    if (text.isEmpty()) {
        strength_meter->setValue(0);
        strength_text->setText(
            QStringLiteral("Type a passphrase. Below about 60 bits of guessing work, an attacker "
                           "with time can find it."));
        return;
    }
    QByteArray utf8 = text.toUtf8();
    const double bits = passphrase_bits(utf8.constData());
    secure_wipe(utf8.data(), static_cast<size_t>(utf8.size()));
    strength_meter->setValue(static_cast<int>(std::min(100.0, bits * 100.0 / 80.0)));
    strength_text->setText(QStringLiteral("About %1 bits. ").arg(std::lround(bits)) +
                           QString::fromStdString(passphrase_strength_text(bits)));
}

void EncryptionPage::suggest_passphrase() {
    const QString passphrase = QString::fromStdString(generate_passphrase());
    if (passphrase.isEmpty())
        return;
    key_field->setText(passphrase);
    confirm_field->setText(passphrase);
    // Shown, so that it can be written down.
    key_show_box->setChecked(true);
}

}  // namespace corvane

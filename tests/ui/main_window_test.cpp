// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's main window driven as a user drives it, with the requesters and
// message boxes answered through test doubles. Runs offscreen.
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "engine/stego_context.h"
#include "jobs/format_size.h"
#include "jobs/messages.h"
#include "runtime/image_io.h"
#include "strong/strong_codec.h"
#include "support/jpeg_writer.h"
#include "ui/advice_window.h"
#include "ui/elided_label.h"
#include "ui/filter_list.h"
#include "ui/layout_scale.h"
#include "ui/startup.h"
#include "ui_test_support.h"

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr int kJobTimeoutMs = 60000;

// What of a control's text is cut off at its present size and font; empty when nothing is.
QString clipped_text(QWidget* control) {
    const QFontMetrics metrics = control->fontMetrics();
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // The size hint keeps 4 pixels around the label for the focus frame.
        if (check->sizeHint().width() - 4 > check->width())
            return "label " + check->text();
    } else if (auto* push = qobject_cast<QPushButton*>(control)) {
        if (metrics.horizontalAdvance(push->text()) + 8 > push->width())
            return "label " + push->text();
        if (metrics.height() + 4 > push->height())
            return "height of " + push->text();
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        if (metrics.horizontalAdvance(frame->title()) + 16 > frame->width())
            return "title " + frame->title();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (metrics.height() + 4 > edit->height())
            return "height of the field";
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        if (metrics.height() + 4 > list->height())
            return "height of the list";
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.currentText = list->currentText();
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        if (metrics.horizontalAdvance(list->currentText()) > field.width())
            return "item " + list->currentText();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // A text may reach past its page's edge as long as its lines end before it; a picture
        // is shown from its top-left corner as far as the page goes.
        if (label->text().isEmpty())
            return {};
        const QWidget* page = label->parentWidget();
        const int shown = std::min(label->geometry().bottom() + 1, page->height()) - label->y();
        // A closing line break adds no visible line.
        QString text = label->text();
        while (text.endsWith(u'\n'))
            text.chop(1);
        const int needed =
            label->wordWrap()
                ? metrics.boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, text)
                      .height()
                : label->sizeHint().height();
        if (needed > shown)
            return QStringLiteral("text needs %1 pixels, %2 shown").arg(needed).arg(shown);
        return {};
    }
    if (control->parentWidget() && !control->parentWidget()->rect().contains(control->geometry()))
        return QStringLiteral("control outside its page (%1 high, control ends at %2)")
            .arg(control->parentWidget()->height())
            .arg(control->geometry().bottom() + 1);
    return {};
}

// Runs `action` on each event of one type that reaches `target`.
class EventWatch : public QObject {
  public:
    EventWatch(QObject* target, QEvent::Type type, std::function<void()> action)
        : type_(type), action_(std::move(action)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_)
            action_();
        return false;
    }

  private:
    QEvent::Type type_;
    std::function<void()> action_;
};

// A text as it shows: the mnemonic marker gone.
QString shown(QString text) {
    return text.remove(u'&');
}

// The desktop's font for the duration of a scope; every window follows it.
class DesktopFont {
  public:
    explicit DesktopFont(const QFont& font) : previous_(QApplication::font()) {
        QApplication::setFont(font);
        QCoreApplication::processEvents();
    }
    ~DesktopFont() {
        QApplication::setFont(previous_);
        QCoreApplication::processEvents();
    }

  private:
    QFont previous_;
};

const char kImageFilterList[] =
    "Supported image files (*.png, *.jpg, *.jpeg, *.bmp, *.tiff, *.tga, *.ico)|"
    "*.png;*.jpg;*.jpeg;*.bmp;*.tiff;*.tga;*.ico|All files (*.*)|*.*|";
const char kOutputFilterList[] =
    "PNG Image (lossless, important) (*.png)|*.png|Bitmap, no compression (*.bmp)|*.bmp|"
    "All files (*.*)|*.*|";

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AppState> state_;
    FakeDialogs dialogs_;
    FakeMessages messages_;
    FakeUrls urls_;
    std::unique_ptr<MainWindow> window_;

    QString path(const QString& name) const { return dir_->filePath(name); }
    template <typename T = QWidget>
    T* find(const char* name) const {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control named %s", name);
        return widget;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QCheckBox* box(const char* name) const { return find<QCheckBox>(name); }
    QString field(const char* name) const { return find<QLineEdit>(name)->text(); }
    QString summary() const { return find<QLabel>("summary_text")->text(); }

    void answer(const QString& file, int filter_index = 0) {
        dialogs_.answers.push_back({to_local_path(file), filter_index});
    }
    void choose_image(const QString& file) {
        answer(file);
        button("image_browse_button")->click();
        // A large image loads on its own thread.
        QTRY_VERIFY_WITH_TIMEOUT(!window_->loading(), kJobTimeoutMs);
    }
    void choose_data(const QString& file) {
        answer(file);
        button("data_browse_button")->click();
    }
    void choose_output(const QString& file, int filter_index = 0) {
        answer(file, filter_index);
        button("output_browse_button")->click();
    }
    // Advise works the advice out on its own thread, then opens its window.
    void press_advise() {
        button("advise_button")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->busy(), kJobTimeoutMs);
    }
    void choose_bits(int index) {
        auto* bits = find<QComboBox>("bits_box");
        bits->setCurrentIndex(index);
        emit bits->activated(index);
    }
    // Until the run has ended and the window has shown how (its queued finish served).
    bool wait_for_job() {
        return QTest::qWaitFor(
            [this] { return !window_->job_alive() && find("tabs")->isEnabled(); }, kJobTimeoutMs);
    }
    std::vector<std::string> message_texts() const {
        std::vector<std::string> texts;
        for (const Message& message : messages_.shown)
            texts.push_back(message.text);
        return texts;
    }
    // Every row of the advice list shown whole: no text cut, no row below the list's end.
    static void check_advice_rows_whole(AdviceWindow* advice) {
        auto* list = advice->findChild<QTreeWidget*>("advice_list");
        QVERIFY(list->columnWidth(0) + list->columnWidth(1) <= list->viewport()->width());
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            for (int column = 0; column < 2; ++column) {
                QVERIFY2(list->fontMetrics().horizontalAdvance(item->text(column)) + 6 <=
                             list->columnWidth(column),
                         qPrintable(item->text(column)));
            }
            QVERIFY2(list->visualItemRect(item).bottom() < list->viewport()->height(),
                     qPrintable(item->text(0)));
        }
    }

    // The finished message: `full`, or `full` without its middle, within the room the status
    // bar's permanent fields leave it once they have settled.
    void check_finished_status(const std::string& full) {
        QStatusBar* bar = window_->statusBar();
        // Once the bar has placed its fields.
        QTRY_VERIFY(!bar->currentMessage().isEmpty());
        const QString message = bar->currentMessage();
        const QString whole = QString::fromStdString(full);
        if (message != whole) {
            const qsizetype cut = message.indexOf(QChar(0x2026));
            QVERIFY2(cut > 0 && whole.startsWith(message.left(cut)) &&
                         whole.endsWith(message.mid(cut + 1)),
                     qPrintable(message));
        }
        int right = bar->width() - 6;
        for (QWidget* field : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (field != find("status_text") && field->isVisible())
                right = std::min(right, field->x());
        }
        QVERIFY2(find("status_text")->fontMetrics().horizontalAdvance(message) <= right - 12,
                 qPrintable(message));
        QCOMPARE(find<QLabel>("status_text")->text(), QStringLiteral("Ready..."));
    }

    // A standard setup: a 24-bit carrier, a data file and an output path chosen.
    void choose_all(const std::vector<uint8_t>& data, int output_filter = 0) {
        write_png(path("carrier.png"), 120, 90, 24, 7);
        write_file(path("data.bin"), data);
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        choose_output(path("stego.png"), output_filter);
    }

  private slots:
    void initTestCase() {
        // The control table's exact pixels hold at the reference font; tests of other fonts
        // set theirs.
        QFont reference = QApplication::font();
        reference.setPixelSize(kReferenceFontPixels);
        QApplication::setFont(reference);
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        state_ = std::make_unique<AppState>();
        dialogs_ = {};
        messages_ = {};
        urls_ = {};
        window_ = open_program_window(*state_, UiServices{&dialogs_, &messages_, &urls_});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        QVERIFY(window_->wait_for_job(kJobTimeoutMs));
        window_.reset();
        state_.reset();
        dir_.reset();
    }

    void window_frame() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Corvane 64 Bit"));
        // 60 pixels above the original 390 make room for the cipher choice.
        QCOMPARE(window_->size(), QSize(450, 450));
        // The layout is the smallest size; the window grows from there.
        QCOMPARE(window_->minimumSize(), QSize(450, 450));
        QVERIFY(window_->maximumSize().width() > 450 && window_->maximumSize().height() > 450);
        QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
        const QPoint off_centre =
            window_->frameGeometry().center() - window_->screen()->availableGeometry().center();
        QVERIFY(off_centre.manhattanLength() <= 2);
        QVERIFY(!window_->windowIcon().isNull());
        QVERIFY(window_->windowIcon().availableSizes().contains(QSize(256, 256)));
        QVERIFY(window_->windowIcon().availableSizes().contains(QSize(16, 16)));

        auto* tabs = find<QTabWidget>("tabs");
        QCOMPARE(tabs->geometry(), QRect(5, 5, 440, 415));
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Steganography"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Encryption and compression"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("About"));
        // The tab control and the status bar share the 450-pixel client area.
        QVERIFY(window_->centralWidget()->height() >= 420);

        auto* status = find<QLabel>("status_text");
        QCOMPARE(status->text(), QStringLiteral("Ready..."));
        auto* progress = find<QProgressBar>("progress_bar");
        QCOMPARE(progress->minimum(), 0);
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 0);
        QCOMPARE(progress->width(), 200);
        QCOMPARE(progress->parentWidget(), window_->statusBar());
    }

    void control_inventory_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("ticked");  // -1: not a check box
        QTest::addColumn<QString>("tooltip");

        const QString stego = QStringLiteral("steganography_page");
        const QString crypt = QStringLiteral("encryption_page");
        const QString about = QStringLiteral("about_page");
        const QString output_tip = QStringLiteral(
            "When you encode data, this must be an image, when you decode data, this must be "
            "your desired type.");
        struct Row {
            const char* name;
            QString page;
            const char* kind;
            QRect geometry;
            const char* text;
            bool enabled;
            int ticked;
            QString tooltip;
        };
        const QString alpha_tip =
            QStringLiteral("Use the alpha channel in the image to hide data as well");
        const QString convert_tip = QStringLiteral(
            "Convert the image to a 32-bit RGBA image to house more data when "
            "'Use alpha' is enabled");
        const QString cbc_tip =
            QStringLiteral("If unticked, Electronic codebook will be used (less secure)");
        const QString cipher_tip = QStringLiteral(
            "Strong: the data is sealed with XChaCha20-Poly1305 under a key derived from a "
            "passphrase with Argon2id. Not readable by the Tavi setting or older versions.");
        const QString show_tip =
            QStringLiteral("Show the text while ticked, to check what was typed");
        // clang-format off
        const Row rows[] = {
            {"image_group", stego, "QGroupBox", {10, 10, 420, 108}, "Image file", true, -1, {}},
            {"image_path_field", stego, "QLineEdit", {20, 30, 315, 25}, "", true, -1, {}},
            {"image_browse_button", stego, "QPushButton", {340, 30, 80, 25}, "Browse", true, -1, {}},
            // A row of its own, as wide as its longest entry.
            {"bits_box", stego, "QComboBox", {20, 60, 260, 22}, "1 bits - Small storage, secure", true, -1, {}},
            {"use_alpha_box", stego, "QCheckBox", {20, 87, 75, 25}, "Use alpha", true, 1, alpha_tip},
            {"convert32_box", stego, "QCheckBox", {100, 87, 110, 25}, "Convert to 32-bit", true, 1, convert_tip},
            {"data_group", stego, "QGroupBox", {10, 125, 420, 53}, "Data file", true, -1, {}},
            {"data_path_field", stego, "QLineEdit", {20, 145, 315, 25}, "", true, -1, {}},
            {"data_browse_button", stego, "QPushButton", {340, 145, 80, 25}, "Browse", true, -1, {}},
            {"output_group", stego, "QGroupBox", {10, 185, 420, 53}, "Output file", true, -1, output_tip},
            {"output_path_field", stego, "QLineEdit", {20, 205, 315, 25}, "", true, -1, output_tip},
            {"output_browse_button", stego, "QPushButton", {340, 205, 80, 25}, "Browse", true, -1, output_tip},
            {"summary_group", stego, "QGroupBox", {10, 245, 420, 120}, "Summary", true, -1, {}},
            {"summary_text", stego, "QLabel", {20, 263, 315, 78}, "", true, -1, {}},
            {"verdict_text", stego, "QLabel", {20, 341, 315, 18}, "", true, -1, {}},
            {"advise_button", stego, "QPushButton", {340, 263, 80, 22}, "Advise", false, -1, {}},
            {"encode_button", stego, "QPushButton", {340, 288, 80, 22}, "Encode", false, -1, {}},
            {"decode_button", stego, "QPushButton", {340, 313, 80, 22}, "Decode", false, -1, {}},
            {"cipher_choice_group", crypt, "QGroupBox", {10, 10, 420, 53}, "Cipher", true, -1, {}},
            {"cipher_box", crypt, "QComboBox", {20, 30, 395, 25}, "Tavi (compatible)", true, -1, cipher_tip},
            {"cipher_group", crypt, "QGroupBox", {10, 70, 420, 70}, "(En/De)cryption (Tavi-32 to Tavi-512)", true, -1, {}},
            {"encrypt_box", crypt, "QCheckBox", {20, 90, 395, 25}, "(En/De)crypt data &before steganographing", true, 0, {}},
            {"cbc_box", crypt, "QCheckBox", {20, 110, 395, 25}, "Cipher-block c&haining (requires IV)", false, 0, cbc_tip},
            {"strength_group", crypt, "QGroupBox", {10, 150, 420, 53}, "Algorithm Strength (bits)", true, -1, {}},
            {"strength_box", crypt, "QComboBox", {20, 170, 395, 25}, "512 bits", false, -1, {}},
            {"key_group", crypt, "QGroupBox", {10, 210, 420, 53}, "Key (as long and complex as possible, at least 8 characters)", true, -1, {}},
            {"key_field", crypt, "QLineEdit", {20, 230, 315, 25}, "", false, -1, {}},
            {"key_show_box", crypt, "QCheckBox", {340, 230, 80, 25}, "Sho&w", false, 0, show_tip},
            {"iv_group", crypt, "QGroupBox", {10, 270, 420, 53}, "IV (CBC, as long and complex as possible, at least 8 characters)", true, -1, {}},
            {"iv_field", crypt, "QLineEdit", {20, 290, 315, 25}, "", false, -1, {}},
            {"iv_show_box", crypt, "QCheckBox", {340, 290, 80, 25}, "Show", false, 0, show_tip},
            {"compression_group", crypt, "QGroupBox", {10, 330, 420, 53}, "Compression (BriefLZ)", true, -1, {}},
            {"compress_box", crypt, "QCheckBox", {20, 350, 395, 25}, "(Un)co&mpress data before encryption and steganographing", true, 0, {}},
            {"banner_image", about, "corvane::BannerLabel", {0, 0, 440, 156}, "", true, -1, QStringLiteral("https://github.com/corvane/corvane")},
            {"about_text", about, "QLabel", {5, 163, 430, 167}, nullptr, true, -1, {}},
        };
        // clang-format on
        for (const Row& row : rows) {
            QTest::newRow(row.name) << row.page << row.kind << row.geometry
                                    << (row.text ? QString::fromLatin1(row.text) : QString())
                                    << row.enabled << row.ticked << row.tooltip;
        }
    }

    void control_inventory() {
        QFETCH(QString, page);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(int, ticked);
        QFETCH(QString, tooltip);
        QWidget* control = find(QTest::currentDataTag());
        QCOMPARE(control->parentWidget()->objectName(), page);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->isEnabled(), enabled);
        QCOMPARE(control->toolTip(), tooltip);
        QVERIFY2(clipped_text(control).isEmpty(), qPrintable(clipped_text(control)));
        if (auto* check = qobject_cast<QCheckBox*>(control)) {
            QCOMPARE(check->isChecked(), ticked == 1);
            QCOMPARE(check->text(), text);
        } else if (auto* push = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(shown(push->text()), text);
        } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
            QCOMPARE(shown(frame->title()), text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(edit->text(), text);
            const bool secret =
                control->objectName() == "key_field" || control->objectName() == "iv_field";
            QCOMPARE(edit->echoMode(), secret ? QLineEdit::Password : QLineEdit::Normal);
            QCOMPARE(edit->isReadOnly(), !secret);
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            QCOMPARE(list->currentText(), text);
            QVERIFY(!list->isEditable());
        } else if (auto* label = qobject_cast<QLabel*>(control); label && !text.isNull()) {
            QCOMPARE(label->text(), text);
        }
        // Controls stay clickable: no frame lies on top of them.
        QWidget* parent = control->parentWidget();
        const QPoint centre = control->geometry().center();
        if (!qobject_cast<QGroupBox*>(control)) {
            QWidget* hit = parent->childAt(centre);
            QVERIFY(hit == control || control->isAncestorOf(hit));
        }
    }

    void nothing_clipped_across_fonts_data() {
        QTest::addColumn<int>("points");
        for (int points = 8; points <= 16; ++points)
            QTest::addRow("%d pt", points) << points;
    }

    void nothing_clipped_across_fonts() {
        QFETCH(int, points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const DesktopFont desktop(font);
        QCOMPARE(window_->font().pointSize(), points);
        const LayoutScale scale = layout_scale_for(window_->font());
        QVERIFY(scale.x >= 1.0 && scale.y >= 1.0);
        // The layout's size, unless the screen is smaller: then the pages scroll.
        const QSize room = window_->screen()->availableGeometry().size() - QSize(16, 48);
        const QSize layout = scale.size(QSize(450, 450));
        if (layout.height() <= room.height()) {
            QCOMPARE(window_->size(), layout.boundedTo(room));
        } else {
            // Room for the vertical scroll bar beside the whole width.
            QCOMPARE(window_->height(), room.height());
            QVERIFY(window_->width() > std::min(layout.width(), room.width()) ||
                    window_->width() == room.width());
        }
        // The pages get the layout's room, or more when the window gives more.
        const QSize canvas = find("canvas")->size();
        const QSize base = scale.size(QSize(450, 420));
        QVERIFY(canvas.width() >= base.width() && canvas.height() >= base.height());
        QVERIFY(canvas.width() == base.width() ||
                canvas.width() <=
                    find<QScrollArea>("page_scroller")->maximumViewportSize().width());
        QCOMPARE(find("progress_bar")->width(), scale.width(200));
        auto* tabs = find<QTabWidget>("tabs");
        const QSize extra = find("canvas")->size() - scale.size(QSize(450, 420));
        QCOMPARE(tabs->geometry(),
                 scale.rect(QRect(5, 5, 440, 415)).adjusted(0, 0, extra.width(), extra.height()));
        QVERIFY2(tabs->tabBar()->sizeHint().width() <= tabs->width(), "tabs behind arrows");
        for (int page = 0; page < tabs->count(); ++page) {
            // Only the page on show has its size kept up to date.
            tabs->setCurrentIndex(page);
            for (QWidget* control :
                 tabs->widget(page)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                const QString cut = clipped_text(control);
                QVERIFY2(cut.isEmpty(),
                         qPrintable(control->objectName() + QStringLiteral(": ") + cut));
            }
        }
        tabs->setCurrentIndex(0);

        // The advice window's rows, whole at this font too.
        write_png(path("carrier.png"), 64, 64, 24, 18);
        write_file(path("data.bin"), text_bytes(2000));
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        box("compress_box")->click();
        press_advise();
        AdviceWindow* advice = window_->advice_window();
        QVERIFY(advice);
        QCOMPARE(advice->height(), scale.size(QSize(350, AdviceWindow::kHeight)).height());
        check_advice_rows_whole(advice);
        advice->close();
    }

    void key_and_iv_show_toggle_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("key") << "key_field";
        QTest::newRow("iv") << "iv_field";
    }

    // Finding: the show toggle could not be reached with Tab and had no tooltip.
    void key_and_iv_show_toggle() {
        QFETCH(QString, field);
        auto* edit = find<QLineEdit>(field.toLatin1().constData());
        auto* show = find<QCheckBox>((field.chopped(6) + "_show_box").toLatin1().constData());
        QVERIFY(show->focusPolicy() & Qt::TabFocus);
        QVERIFY(!show->text().isEmpty());
        QVERIFY(!show->toolTip().isEmpty());
        QVERIFY(show->accessibleName().startsWith("Show "));
        box("encrypt_box")->click();
        box("cbc_box")->click();
        // Tab from the field reaches its toggle; Space ticks it.
        find<QTabWidget>("tabs")->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), show);
        edit->setText("hunter2 and more");
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QTest::keyClick(show, Qt::Key_Space);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(window_->read_job_settings().key_text.empty(), field != "key_field");
    }

    void window_grows_with_the_font() {
        // From a 9-point to a 13-point desktop font the window grows with its text.
        QFont font = QApplication::font();
        font.setPointSize(9);
        int width_at_9 = 0;
        {
            const DesktopFont desktop(font);
            width_at_9 = window_->width();
        }
        font.setPointSize(13);
        const DesktopFont desktop(font);
        QVERIFY2(
            window_->width() * 4 >= width_at_9 * 5,
            qPrintable(
                QStringLiteral("%1 at 13 pt, %2 at 9 pt").arg(window_->width()).arg(width_at_9)));
        QVERIFY(window_->height() > 390);
    }

    void choice_lists() {
        auto* bits = find<QComboBox>("bits_box");
        const QStringList bits_texts = {"1 bits - Small storage, secure",
                                        "2 bits - Larger storage, reasonably secure",
                                        "3 bits - Large storage, mediocre security",
                                        "4 bits - Very large storage, low security"};
        QCOMPARE(bits->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(bits->itemText(i), bits_texts[i]);
            QCOMPARE(bits->itemData(i).toInt(), i + 1);
        }
        QCOMPARE(bits->currentIndex(), 0);
        auto* strength = find<QComboBox>("strength_box");
        const int values[] = {32, 64, 128, 256, 512};
        QCOMPARE(strength->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(strength->itemText(i), QString::number(values[i]) + " bits");
            QCOMPARE(strength->itemData(i).toInt(), values[i]);
        }
        QCOMPARE(strength->currentIndex(), 4);
        QCOMPARE(window_->read_job_settings().strength, 512u);
        QCOMPARE(window_->read_job_settings().bits_per_color, 1);
    }

    void requesters() {
        write_png(path("a.png"), 32, 32, 24, 1);
        write_file(path("d.bin"), {1, 2, 3});
        choose_image(path("a.png"));
        choose_data(path("d.bin"));
        choose_output(path("o.png"));
        button("image_browse_button")->click();  // cancelled: offers the current file again
        QCOMPARE(dialogs_.calls.size(), size_t{4});
        const DialogCall& image = dialogs_.calls[0];
        QVERIFY(!image.save);
        QCOMPARE(image.title, std::string("Select image file"));
        QCOMPARE(image.filters, std::string(kImageFilterList));
        QCOMPARE(image.default_path, std::string());
        const DialogCall& data = dialogs_.calls[1];
        QVERIFY(!data.save);
        QCOMPARE(data.title, std::string("Select data file"));
        QCOMPARE(data.filters, std::string("All files (*.*)|*.*|"));
        const DialogCall& output = dialogs_.calls[2];
        QVERIFY(output.save);
        QCOMPARE(output.title, std::string("Select output file"));
        QCOMPARE(output.filters, std::string(kOutputFilterList));
        QCOMPARE(dialogs_.calls[3].default_path, to_local_path(path("a.png")));
    }

    void encryption_rules_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<bool>("options_enabled");  // cbc_box, strength_box, key_field
        QTest::addColumn<bool>("iv_enabled");
        QTest::newRow("start") << QStringList{} << false << false;
        QTest::newRow("encrypt") << QStringList{"encrypt_box"} << true << false;
        QTest::newRow("encrypt cbc") << QStringList{"encrypt_box", "cbc_box"} << true << true;
        QTest::newRow("cbc off again")
            << QStringList{"encrypt_box", "cbc_box", "cbc_box"} << true << false;
        QTest::newRow("encrypt off with cbc")
            << QStringList{"encrypt_box", "cbc_box", "encrypt_box"} << false << false;
        QTest::newRow("encrypt on again, cbc still ticked")
            << QStringList{"encrypt_box", "cbc_box", "encrypt_box", "encrypt_box"} << true << true;
    }

    void encryption_rules() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, options_enabled);
        QFETCH(bool, iv_enabled);
        for (const QString& name : clicks)
            box(name.toLatin1().constData())->click();
        QCOMPARE(box("cbc_box")->isEnabled(), options_enabled);
        QCOMPARE(find("strength_box")->isEnabled(), options_enabled);
        QCOMPARE(find("key_field")->isEnabled(), options_enabled);
        QCOMPARE(find("iv_field")->isEnabled(), iv_enabled);
        // Ticks stay as they were clicked.
        QCOMPARE(box("cbc_box")->isChecked(), clicks.count("cbc_box") % 2 == 1);
    }

    // Strong is a page state of its own, not the Tavi controls ticked off.
    void cipher_choice() {
        auto* cipher = find<QComboBox>("cipher_box");
        QCOMPARE(cipher->count(), 2);
        QCOMPARE(cipher->itemText(0), QStringLiteral("Tavi (compatible)"));
        QCOMPARE(cipher->itemText(1), QStringLiteral("Strong (Argon2id + XChaCha20-Poly1305)"));
        QVERIFY(!window_->read_job_settings().strong);
        find<QTabWidget>("tabs")->setCurrentIndex(1);
        box("encrypt_box")->click();
        box("cbc_box")->click();
        const QStringList tavi = {"cipher_group", "encrypt_box", "cbc_box",  "strength_group",
                                  "strength_box", "iv_group",    "iv_field", "iv_show_box"};
        const QStringList strong = {"confirm_group",  "confirm_field", "passphrase_strength_group",
                                    "strength_meter", "strength_text", "suggest_button"};
        const auto shown = [this](const QStringList& names, bool visible) {
            for (const QString& name : names) {
                if (find(name.toLatin1().constData())->isVisible() != visible)
                    return false;
            }
            return true;
        };
        QVERIFY(shown(tavi, true));
        QVERIFY(shown(strong, false));
        cipher->setCurrentIndex(1);
        QVERIFY(window_->read_job_settings().strong);
        QVERIFY(shown(tavi, false));
        QVERIFY(shown(strong, true));
        QCOMPARE(find<QGroupBox>("key_group")->title().remove('&'), QStringLiteral("Passphrase"));
        QVERIFY(find("key_field")->isEnabled());
        QVERIFY(box("compress_box")->isEnabled());
        // The bits and alpha options do not apply, and say why.
        for (const char* name : {"bits_box", "use_alpha_box", "convert32_box"}) {
            QVERIFY(!find(name)->isEnabled());
            QVERIFY(find(name)->toolTip().contains("strong mode"));
        }
        // Nothing on the page is cut or hidden behind another control.
        for (QWidget* control :
             find("encryption_page")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->isVisible()) {
                QVERIFY2(clipped_text(control).isEmpty(), qPrintable(control->objectName()));
            }
        }
        // Back to Tavi: the ticks chose what is enabled, as before.
        cipher->setCurrentIndex(0);
        QVERIFY(shown(tavi, true));
        QVERIFY(shown(strong, false));
        QVERIFY(box("cbc_box")->isEnabled());
        QVERIFY(find("strength_box")->isEnabled());
        QVERIFY(find("iv_field")->isEnabled());
        QVERIFY(find("bits_box")->isEnabled());
        box("encrypt_box")->click();
        cipher->setCurrentIndex(1);
        cipher->setCurrentIndex(0);
        QVERIFY(!find("key_field")->isEnabled());
        QVERIFY(!box("cbc_box")->isEnabled());
    }

    // A confirmation that must match on encode, and a strength estimate as the
    // passphrase is typed, which warns but does not block.
    void strong_passphrase_confirmation_and_strength() {
        choose_all(random_bytes(300, 23));
        find<QComboBox>("cipher_box")->setCurrentIndex(1);
        QVERIFY(summary().contains("encrypted with a passphrase (strong mode)"));
        auto* key = find<QLineEdit>("key_field");
        auto* confirm = find<QLineEdit>("confirm_field");
        QCOMPARE(confirm->echoMode(), QLineEdit::Password);
        auto* meter = find<QProgressBar>("strength_meter");
        auto* words = find<QLabel>("strength_text");
        key->setText("abc");
        const int weak = meter->value();
        QVERIFY2(words->text().contains("weak", Qt::CaseInsensitive), qPrintable(words->text()));
        confirm->setText("abd");
        button("encode_button")->click();
        QVERIFY(!window_->job_alive());
        QCOMPARE(messages_.shown.size(), size_t{1});
        QVERIFY(messages_.shown[0].text.find("confirmation differ") != std::string::npos);
        QVERIFY(!QFile::exists(path("stego.png")));
        messages_.shown.clear();
        // A weak one that matches is not blocked.
        confirm->setText("abc");
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QVERIFY(QFile::exists(path("stego.png")));
        // The suggestion fills both fields, shows them, and is strong.
        button("suggest_button")->click();
        QVERIFY(!key->text().isEmpty());
        QCOMPARE(confirm->text(), key->text());
        QCOMPARE(key->text().count(' '), 6);
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        QVERIFY(meter->value() > weak);
        QVERIFY2(!words->text().contains("weak", Qt::CaseInsensitive), qPrintable(words->text()));
        // Decode needs no confirmation.
        confirm->clear();
        const QString passphrase = key->text();
        QFile::remove(path("stego.png"));
        confirm->setText(passphrase);
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        confirm->clear();
        choose_image(path("stego.png"));
        choose_output(path("decoded.bin"));
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QVERIFY(read_file(path("decoded.bin")) == random_bytes(300, 23));
    }

    void strong_round_trip_and_wrong_passphrase() {
        // 120 x 90 pixels: the default format houses 5400 bytes at 1 bit with alpha, 8 of them
        // header; the strong mode about a sixteenth of a byte per colour value, 55 of them
        // overhead.
        const int64_t strong = strong_capacity_for(StrongKind::Rgb, 120, 90);
        choose_all(random_bytes(5349, 21));
        QVERIFY(!summary().contains("(too big)"));
        find<QComboBox>("cipher_box")->setCurrentIndex(1);
        QVERIFY(
            summary().startsWith(QString::fromStdString("houseable: " + readable_size(strong))));
        QVERIFY(summary().contains("(too big)"));
        QVERIFY(!button("encode_button")->isEnabled());
        const std::vector<uint8_t> data =
            random_bytes(static_cast<size_t>(strong - kStrongOverhead), 22);
        write_file(path("fits.bin"), data);
        choose_data(path("fits.bin"));
        QVERIFY(!summary().contains("(too big)"));
        // An empty passphrase is refused before the job.
        button("encode_button")->click();
        QCOMPARE(message_texts(), std::vector<std::string>{kMessagePassphraseMissing});
        messages_.shown.clear();
        find<QLineEdit>("key_field")->setText("a passphrase");
        find<QLineEdit>("confirm_field")->setText("a passphrase");
        QStringList statuses;
        connect(window_.get(), &MainWindow::status_text_changed, this,
                [&](const QString& text) { statuses << text; });
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QCOMPARE(statuses, (QStringList{"Encrypting data...", "Encoding image...",
                                        "Measuring how noticeable the image is...", "Ready..."}));

        choose_image(path("stego.png"));
        choose_output(path("decoded.bin"));
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QVERIFY(read_file(path("decoded.bin")) == data);

        find<QLineEdit>("key_field")->setText("another passphrase");
        choose_output(path("refused.bin"));
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QCOMPARE(message_texts(), std::vector<std::string>{kMessageStrongNotOpened});
        QVERIFY(!QFile::exists(path("refused.bin")));
    }

    void strong_warns_of_a_carrier_decoded_from_a_jpeg() {
        // A PNG made of a JPEG: the strong encode says so first, then runs.
        const ImagePtr photo = load_image(CORVANE_SOURCE_DIR "/tests/data/photos/kodim23.png");
        QVERIFY(photo);
        const std::vector<uint8_t> jpeg = write_jpeg_of(*photo, 85);
        const ImagePtr decoded = load_image_from_memory(jpeg.data(), jpeg.size());
        QVERIFY(decoded);
        QVERIFY(save_image(*decoded, to_local_path(path("decoded.png")), SaveFormat::Png));
        write_file(path("data.bin"), random_bytes(300, 31));
        choose_image(path("decoded.png"));
        choose_data(path("data.bin"));
        choose_output(path("stego.png"));
        find<QComboBox>("cipher_box")->setCurrentIndex(1);
        find<QLineEdit>("key_field")->setText("a passphrase");
        find<QLineEdit>("confirm_field")->setText("a passphrase");
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QCOMPARE(message_texts(), std::vector<std::string>{kWarningStrongJpegPixels});
        QVERIFY(QFile::exists(path("stego.png")));
    }

    void button_rules() {
        write_png(path("a.png"), 64, 64, 24, 2);
        write_file(path("d.bin"), random_bytes(100, 3));
        // Without an image, paths change neither the buttons nor the summary.
        choose_output(path("o.png"));
        choose_data(path("d.bin"));
        QVERIFY(!button("decode_button")->isEnabled());
        QVERIFY(!button("advise_button")->isEnabled());
        QVERIFY(!button("encode_button")->isEnabled());
        QCOMPARE(summary(), QString());

        window_.reset();
        state_ = std::make_unique<AppState>();
        window_ = open_program_window(*state_, UiServices{&dialogs_, &messages_, &urls_});
        choose_image(path("a.png"));
        QVERIFY(summary().startsWith("houseable: "));
        choose_output(path("o.png"));
        QVERIFY(button("decode_button")->isEnabled());
        QVERIFY(!button("advise_button")->isEnabled());
        QVERIFY(!button("encode_button")->isEnabled());
        choose_data(path("d.bin"));
        QVERIFY(button("decode_button")->isEnabled());
        QVERIFY(button("advise_button")->isEnabled());
        QVERIFY(button("encode_button")->isEnabled());
        QVERIFY(messages_.shown.empty());
    }

    void summary_follows_the_options() {
        // Data that fills a 64 x 64 image at 1 bit with alpha exactly, header included.
        write_png(path("a.png"), 64, 64, 24, 4);
        const int64_t capacity = stego_capacity_for(64, 64, 32, true, 1);
        write_file(path("fits.bin"), random_bytes(static_cast<size_t>(capacity - 8), 5));
        write_file(path("one-more.bin"), random_bytes(static_cast<size_t>(capacity - 7), 5));
        choose_image(path("a.png"));
        choose_output(path("o.png"));
        choose_data(path("fits.bin"));
        QVERIFY(summary().contains("bits per color: 1\n"));
        QVERIFY(summary().contains("using alpha channels with 32-bit images"));
        QVERIFY(!summary().contains("(too big)"));
        QVERIFY(!summary().contains('\r'));
        QVERIFY(button("encode_button")->isEnabled());
        // Encryption adds 4 bytes: now too big.
        box("encrypt_box")->click();
        QVERIFY(summary().contains("(too big)"));
        QVERIFY(!button("encode_button")->isEnabled());
        box("encrypt_box")->click();
        QVERIFY(button("encode_button")->isEnabled());
        choose_data(path("one-more.bin"));
        QVERIFY(summary().contains("(too big)"));
        QVERIFY(!button("encode_button")->isEnabled());
        QVERIFY(button("decode_button")->isEnabled());
        choose_bits(1);
        QVERIFY(summary().contains("bits per color: 2\n"));
        QVERIFY(!summary().contains("(too big)"));
        QVERIFY(button("encode_button")->isEnabled());
        box("use_alpha_box")->click();
        QVERIFY(summary().contains("not using alpha channels with 32-bit images"));
    }

    void browse_cancel_changes_nothing() {
        choose_all(random_bytes(300, 6));
        const QString before = summary();
        const Image* image = state_->current_image.get();
        const auto data = state_->data_buffer;
        state_->output_format = SaveFormat::Bmp;
        for (const char* name :
             {"image_browse_button", "data_browse_button", "output_browse_button"}) {
            button(name)->click();  // no answer queued: cancelled
        }
        QCOMPARE(field("image_path_field"), path("carrier.png"));
        QCOMPARE(field("data_path_field"), path("data.bin"));
        QCOMPARE(field("output_path_field"), path("stego.png"));
        QCOMPARE(state_->current_image.get(), image);
        QVERIFY(state_->data_buffer == data);
        QVERIFY(state_->output_format == SaveFormat::Bmp);
        QCOMPARE(summary(), before);
        QVERIFY(messages_.shown.empty());
    }

    void image_load_failure() {
        choose_all(random_bytes(300, 7));
        const Image* image = state_->current_image.get();
        write_file(path("not-an-image.png"), text_bytes(500));
        choose_image(path("not-an-image.png"));
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].title, std::string("Error"));
        // The load sentence, then the file, the reason and what to do on a line of
        // their own, without saying the same thing twice.
        QCOMPARE(messages_.shown[0].text,
                 std::string("This image file could not be loaded, it might be a format which "
                             "is not supported.\nnot-an-image.png: its contents are not PNG, "
                             "JPEG, BMP, TIFF, TGA, ICO or JPEG 2000. Choose an image in one of "
                             "these formats."));
        QVERIFY(messages_.shown[0].icon == MessageIcon::Error);
        QCOMPARE(state_->current_image.get(), image);
        QCOMPARE(field("image_path_field"), path("carrier.png"));
    }

    void data_file_failures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "empty.bin"
                               << "File size must be larger than 0 bytes";
        // The system's reason follows on a second line.
        QTest::newRow("cannot be opened") << "missing.bin"
                                          << "Selected file could not be read.\n"
                                             "No such file or directory";
    }

    void data_file_failures() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        write_file(path("empty.bin"), {});
        choose_all(random_bytes(300, 8));
        const auto good = state_->data_buffer;
        box("use_alpha_box")->setChecked(false);  // the summary must be rebuilt by the failure
        choose_data(path(file));
        QCOMPARE(message_texts(), std::vector<std::string>{message.toStdString()});
        QCOMPARE(messages_.shown[0].title, std::string("Error"));
        QVERIFY(state_->data_buffer == good);
        QCOMPARE(field("data_path_field"), path("data.bin"));
        QVERIFY(summary().contains("not using alpha"));
    }

    void compression_step() {
        choose_all(random_bytes(16, 9));
        box("compress_box")->click();
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text,
                 std::string("Compression failed, please untick this option for this data\r\n"
                             "Compression might have failed because the data was already "
                             "compressed (e.g. a zip file, rar file or JPEG image)"));
        QVERIFY(!state_->compressed_buffer);
        QVERIFY(box("compress_box")->isChecked());
        QVERIFY(!summary().contains("(compressed)"));

        // Compressible data: compressed at once while the box is ticked, and shown so.
        write_file(path("text.txt"), text_bytes(5000));
        choose_data(path("text.txt"));
        QVERIFY(state_->compressed_buffer);
        QVERIFY(state_->compressed_buffer->size() < 5000);
        QVERIFY(summary().contains("(compressed)"));
        const uint8_t* compressed = state_->compressed_buffer->data();
        box("compress_box")->click();
        box("compress_box")->click();
        QCOMPARE(state_->compressed_buffer->data(), compressed);  // compressed only once
    }

    void conversion_and_reversal() {
        write_png(path("rgb.png"), 40, 30, 24, 10);
        choose_image(path("rgb.png"));
        QCOMPARE(state_->current_image->depth(), 32);
        box("convert32_box")->click();
        QCOMPARE(state_->current_image->depth(), 24);
        box("convert32_box")->click();
        QCOMPARE(state_->current_image->depth(), 32);
        // An image loaded while the box is unticked stays as the file holds it.
        box("convert32_box")->click();
        choose_image(path("rgb.png"));
        QCOMPARE(state_->current_image->depth(), 24);
    }

    void key_and_iv_messages_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("cbc");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("iv");
        QTest::addColumn<QString>("message");
        const QString key_message = QStringLiteral(
            "When encryption is enabled, a key of at least 8 characters is required.");
        const QString iv_message = QStringLiteral(
            "When Cypher-block chaining is enabled, an initialization vector of at least 8 "
            "characters is required.");
        QTest::newRow("no encryption, no key") << false << false << ""
                                               << ""
                                               << "";
        QTest::newRow("key of 7") << true << false << "1234567"
                                  << "" << key_message;
        QTest::newRow("key of 8") << true << false << "12345678"
                                  << ""
                                  << "";
        QTest::newRow("ECB ignores the IV") << true << false << "12345678"
                                            << "1"
                                            << "";
        QTest::newRow("CBC, IV of 7") << true << true << "12345678"
                                      << "1234567" << iv_message;
        QTest::newRow("CBC, IV of 8") << true << true << "12345678"
                                      << "12345678"
                                      << "";
        QTest::newRow("CBC, short key first") << true << true << "1"
                                              << "1" << key_message;
    }

    void key_and_iv_messages() {
        QFETCH(bool, encrypt);
        QFETCH(bool, cbc);
        QFETCH(QString, key);
        QFETCH(QString, iv);
        QFETCH(QString, message);
        choose_all(random_bytes(100, 11));
        if (encrypt)
            box("encrypt_box")->click();
        if (cbc)
            box("cbc_box")->click();
        find<QLineEdit>("key_field")->setText(key);
        find<QLineEdit>("iv_field")->setText(iv);
        button("encode_button")->click();
        const bool started = window_->job_alive();
        QVERIFY(wait_for_job());
        if (message.isEmpty()) {
            QVERIFY(started);
            QVERIFY(messages_.shown.empty());
            QVERIFY(QFile::exists(path("stego.png")));
        } else {
            QVERIFY(!started);
            QCOMPARE(message_texts(), std::vector<std::string>{message.toStdString()});
            QCOMPARE(messages_.shown[0].title, std::string("Error"));
            QVERIFY(!QFile::exists(path("stego.png")));
        }
    }

    void busy_guard() {
        choose_all(random_bytes(100, 12));
        button("encode_button")->click();
        // The job waits for this thread to disable the controls, so it is alive here.
        QVERIFY(window_->job_alive());
        window_->start_job(JobKind::Decode);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].title, std::string("Notice"));
        QCOMPARE(messages_.shown[0].text,
                 std::string("Please wait until the current task is finished"));
        QVERIFY(messages_.shown[0].icon == MessageIcon::Warning);
        QVERIFY(wait_for_job());
        QCOMPARE(messages_.shown.size(), size_t{1});
        QVERIFY(find("tabs")->isEnabled());
    }

    void cancel_a_job_data() {
        QTest::addColumn<bool>("decode");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("at");  // the status at which the user cancels
        QTest::newRow("encode, Cancel button") << false << false << "Steganographing...";
        QTest::newRow("encode, Escape, while saving") << false << true << "Encoding image...";
        QTest::newRow("decode, Cancel button") << true << false << "De-steganographing...";
        QTest::newRow("decode, Escape, while writing") << true << true << "Writing to output...";
    }

    // A running job can be cancelled with a button or Escape; the folder stays as
    // it was and the status says so.
    void cancel_a_job() {
        QFETCH(bool, decode);
        QFETCH(bool, escape);
        QFETCH(QString, at);
        const std::vector<uint8_t> data = random_bytes(3000, 44);
        choose_all(data);
        if (decode) {
            button("encode_button")->click();
            QVERIFY(wait_for_job());
            choose_image(path("stego.png"));
            choose_output(path("decoded.bin"));
        }
        const QStringList before = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
        auto* cancel = find<QPushButton>("cancel_button");
        QVERIFY(!cancel->isVisible());
        bool cancel_shown = false;
        // The job waits while the window shows its status: the user acts right then.
        connect(window_.get(), &MainWindow::status_text_changed, this, [&](const QString& text) {
            if (text != at)
                return;
            cancel_shown = cancel->isVisible() && cancel->isEnabled();
            if (escape) {
                QTest::keyClick(window_.get(), Qt::Key_Escape);
            } else {
                cancel->click();
            }
        });
        button(decode ? "decode_button" : "encode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(cancel_shown);
        QVERIFY(!cancel->isVisible());
        QVERIFY(messages_.shown.empty());
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(window_->statusBar()->currentMessage(),
                 QStringLiteral("Cancelled; nothing was written."));
        QVERIFY(find<QLabel>("verdict_text")->text().isEmpty());
        QVERIFY(find("tabs")->isEnabled());
        // Escape with no job does nothing.
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        QVERIFY(window_->isVisible());
    }

    // Advise can be cancelled too; its result is dropped and nothing opens.
    void cancel_the_advice() {
        write_png(path("carrier.png"), 64, 64, 24, 51);
        write_file(path("data.bin"), random_bytes(400, 52));
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        button("advise_button")->click();
        QVERIFY(window_->busy());
        QVERIFY(find("cancel_button")->isVisible());
        QCOMPARE(find<QLabel>("status_text")->text(), QStringLiteral("Working out the advice..."));
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        QTRY_VERIFY(!window_->busy());
        QVERIFY(!window_->advice_window());
        QVERIFY(messages_.shown.empty());
        QCOMPARE(window_->statusBar()->currentMessage(), QStringLiteral("Advice cancelled."));
        QVERIFY(find("tabs")->isEnabled());
        press_advise();
        QVERIFY(window_->advice_window());
        window_->close_advice();
    }

    // The window grows; the fields stretch, the buttons keep to the right edge and
    // the summary takes the height.
    void resizable_window() {
        QVERIFY(window_->maximumSize().width() > window_->minimumSize().width());
        const QRect field = find("data_path_field")->geometry();
        const QRect browse = find("data_browse_button")->geometry();
        const QRect summary_box = find("summary_text")->geometry();
        const QRect bits = find("bits_box")->geometry();
        window_->resize(window_->size() + QSize(200, 100));
        QTRY_COMPARE(find("data_path_field")->width(), field.width() + 200);
        QCOMPARE(find("data_browse_button")->geometry(), browse.translated(200, 0));
        QCOMPARE(find("summary_text")->height(), summary_box.height() + 100);
        QCOMPARE(find("bits_box")->geometry(), bits);
        QCOMPARE(find("key_field")->width(), 315 + 200);
        QVERIFY(!find<QScrollArea>("page_scroller")->verticalScrollBar()->isVisible());
        // Smaller than the layout it does not go.
        window_->resize(100, 100);
        QTRY_COMPARE(window_->size(), QSize(450, 450));

        // A status too long for its field loses its middle and shows whole as a tooltip.
        auto* status = find<ElidedLabel>("status_text");
        const std::string long_status(200, 'x');
        window_->set_status_text("Writing " + long_status + " end");
        QTRY_VERIFY(status->shown_text().contains(QChar(0x2026)));
        QVERIFY(status->shown_text().startsWith("Writing") && status->shown_text().endsWith("end"));
        QCOMPARE(status->toolTip(), status->text());
        window_->set_status_text("Ready...");
        QCOMPARE(status->shown_text(), QStringLiteral("Ready..."));
        QVERIFY(status->toolTip().isEmpty());
    }

    void opens_inside_the_screen_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("13 pt") << 13;
        QTest::newRow("20 pt") << 20;
    }

    // At every font (and, run again at scale 1.5 and 2, every scale) the window
    // opens inside the screen's free area, every entry of the bits list whole.
    void opens_inside_the_screen() {
        QFETCH(int, points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const DesktopFont desktop(font);
        window_.reset();
        window_ = open_program_window(*state_, UiServices{&dialogs_, &messages_, &urls_});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const QRect free = window_->screen()->availableGeometry();
        QVERIFY2(free.contains(window_->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window_->frameGeometry().x())
                                .arg(window_->frameGeometry().y())
                                .arg(window_->frameGeometry().width())
                                .arg(window_->frameGeometry().height())));
        auto* bits = find<QComboBox>("bits_box");
        QStyleOptionComboBox option;
        option.initFrom(bits);
        const QRect text_room = bits->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, bits);
        for (int i = 0; i < bits->count(); ++i) {
            QVERIFY2(bits->fontMetrics().horizontalAdvance(bits->itemText(i)) <= text_room.width(),
                     qPrintable(bits->itemText(i)));
        }
    }

    // A large image loads off the GUI thread with "Loading..." in the status.
    void large_image_loads_in_the_background() {
        write_png(path("large.png"), 300, 200, 24, 45);
        window_->set_background_load_bytes(1);
        QStringList statuses;
        connect(window_.get(), &MainWindow::status_text_changed, this,
                [&](const QString& text) { statuses << text; });
        answer(path("large.png"));
        button("image_browse_button")->click();
        QVERIFY(window_->loading());
        QCOMPARE(find<QLabel>("status_text")->text(), QStringLiteral("Loading..."));
        QVERIFY(!find("tabs")->isEnabled());
        QTRY_VERIFY(!window_->loading());
        QCOMPARE(field("image_path_field"), path("large.png"));
        QCOMPARE(state_->current_image->width(), int64_t{300});
        QVERIFY(find("tabs")->isEnabled());
        QCOMPARE(statuses, (QStringList{"Loading...", "Ready..."}));
        // A failed background load keeps the image and says why.
        write_file(path("broken.png"), text_bytes(100));
        answer(path("broken.png"));
        button("image_browse_button")->click();
        QTRY_VERIFY(!window_->loading());
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(field("image_path_field"), path("large.png"));
    }

    // The output folder is checked before the job, and the message names the file,
    // the system's reason and what to do; "No steganography found." says what to check.
    void messages_name_the_file_and_the_next_step() {
        choose_all(random_bytes(300, 46));
        choose_output(path("missing/stego.png"));
        button("encode_button")->click();
        QVERIFY(!window_->job_alive());
        QCOMPARE(messages_.shown.size(), size_t{1});
        const QStringList lines = QString::fromStdString(messages_.shown[0].text).split("\r\n");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Could not open output file for writing."));
        QVERIFY2(lines[1].startsWith("stego.png in " + path("missing") + ": ") &&
                     lines[1].contains(QString::fromLatin1(std::strerror(ENOENT))) &&
                     lines[1].contains("Choose a folder"),
                 qPrintable(lines[1]));
        QVERIFY(!QDir(path("missing")).exists());
        messages_.shown.clear();

        choose_output(path("plain.bin"));
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text,
                 std::string("No steganography found.\r\nThe bits per colour and the \"Use "
                             "alpha\" choice must be those the image was encoded with; so must "
                             "the cipher settings."));
        messages_.shown.clear();

        // A write that fails in the job: the file and what to do follow the sentence.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full to fill");
        choose_output(path("stego.png"));
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        choose_image(path("stego.png"));
        choose_output("/dev/full", 2);  // "All files": no extension proposed
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QCOMPARE(messages_.shown.size(), size_t{1});
        // The system's reason follows on a line of its own.
        QCOMPARE(messages_.shown[0].text, std::string(kMessageWriteFailed) +
                                              "\r\nfull: check the free space on its disk, then "
                                              "try again.\r\n" +
                                              std::strerror(ENOSPC));
    }

    // The small things of keyboard use and display.
    void keyboard_and_small_things() {
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The image field has the focus at start; Enter there opens its requester.
        QCOMPARE(QApplication::focusWidget(), find("image_path_field"));
        write_png(path("carrier.png"), 120, 90, 24, 47);
        answer(path("carrier.png"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(field("image_path_field"), path("carrier.png"));
        // Enter on a focused button presses it.
        write_file(path("data.bin"), random_bytes(1000, 48));
        answer(path("data.bin"));
        button("data_browse_button")->setFocus();
        QTest::keyClick(button("data_browse_button"), Qt::Key_Return);
        QTRY_COMPARE(field("data_path_field"), path("data.bin"));
        // Sizes as people write them.
        QVERIFY2(summary().contains("size of data file: 1,000 bytes\n"), qPrintable(summary()));
        write_file(path("data.bin"), random_bytes(1024, 48));
        choose_data(path("data.bin"));
        QVERIFY2(summary().contains("size of data file: 1.0 KiB\n"), qPrintable(summary()));
        // No frame in the status bar without a text in it.
        for (auto* label : window_->statusBar()->findChildren<QLabel*>()) {
            if (label->isVisible())
                QVERIFY2(!label->text().isEmpty() || label->frameShape() == QFrame::NoFrame,
                         qPrintable(label->objectName()));
        }
        // The second page's mnemonics.
        find<QTabWidget>("tabs")->setCurrentIndex(1);
        QTest::keyClick(window_.get(), Qt::Key_C, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), find("cipher_box"));
        QTest::keyClick(window_.get(), Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(box("encrypt_box")->isChecked());
        QTest::keyClick(window_.get(), Qt::Key_K, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), find("key_field"));
        QTest::keyClick(window_.get(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(box("compress_box")->isChecked());
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), find("strength_box"));
        // Decode's output requester (no data chosen) offers any file first.
        window_.reset();
        state_ = std::make_unique<AppState>();
        dialogs_ = {};
        window_ = open_program_window(*state_, UiServices{&dialogs_, &messages_, &urls_});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        choose_image(path("carrier.png"));
        choose_output(path("decoded"));
        QVERIFY(QString::fromStdString(dialogs_.calls.back().filters).startsWith("All files"));
        QCOMPARE(dialogs_.calls.back().filter_index, 0);
        QCOMPARE(field("output_path_field"), path("decoded"));
    }

    void keyboard_journey_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("13 pt") << 13;
    }

    // A whole journey by keyboard alone: image, data, output "stego" with the PNG
    // filter, a cancelled encode that leaves the folder as it was, the encode, and a decode
    // to a new file that gives the data back byte for byte.
    void keyboard_journey() {
        QFETCH(int, points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const DesktopFont desktop(font);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        write_png(path("holiday.png"), 400, 300, 24, 49);
        const std::vector<uint8_t> data = random_bytes(20000, 50);
        write_file(path("notes.bin"), data);
        // Alt and the frame's letter, then Enter on its Browse button; the requester answers.
        const auto browse = [this](Qt::Key letter, const QString& file) {
            answer(file);
            QTest::keyClick(window_.get(), letter, Qt::AltModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(dialogs_.answers.empty() && !window_->loading());
        };
        browse(Qt::Key_I, path("holiday.png"));
        browse(Qt::Key_T, path("notes.bin"));
        browse(Qt::Key_O, path("stego"));
        QCOMPARE(field("output_path_field"), path("stego.png"));
        const QStringList before = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
        // A mnemonic presses its button a moment later: the run has started once a status
        // other than "Ready..." shows.
        bool escape_at_save = true;
        bool started = false;
        connect(window_.get(), &MainWindow::status_text_changed, this, [&](const QString& text) {
            started |= text != "Ready...";
            if (escape_at_save && text == "Encoding image...")
                QTest::keyClick(window_.get(), Qt::Key_Escape);
        });
        const auto run = [&](Qt::Key letter) {
            started = false;
            QTest::keyClick(window_.get(), letter, Qt::AltModifier);
            QTRY_VERIFY(started);
            QVERIFY(wait_for_job());
        };
        run(Qt::Key_E);
        QCOMPARE(window_->statusBar()->currentMessage(),
                 QStringLiteral("Cancelled; nothing was written."));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), before);
        escape_at_save = false;
        run(Qt::Key_E);
        QVERIFY(messages_.shown.empty());
        const std::vector<uint8_t> stego = read_file(path("stego.png"));
        QVERIFY(stego.size() > 8 && stego[1] == 'P' && stego[2] == 'N' && stego[3] == 'G');
        browse(Qt::Key_I, path("stego.png"));
        browse(Qt::Key_O, path("notes-again.bin"));
        run(Qt::Key_D);
        QVERIFY(messages_.shown.empty());
        QVERIFY(read_file(path("notes-again.bin")) == data);
    }

    void encode_decode_round_trip_data() {
        QTest::addColumn<bool>("compress");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("cbc");
        QTest::addColumn<int>("bits_index");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("plain, 1 bit, alpha") << false << false << false << 0 << true;
        QTest::newRow("compressed, 2 bits") << true << false << false << 1 << false;
        QTest::newRow("encrypted ECB, 3 bits, alpha") << false << true << false << 2 << true;
        QTest::newRow("compressed, encrypted CBC, 4 bits") << true << true << true << 3 << false;
    }

    void encode_decode_round_trip() {
        QFETCH(bool, compress);
        QFETCH(bool, encrypt);
        QFETCH(bool, cbc);
        QFETCH(int, bits_index);
        QFETCH(bool, alpha);
        // Room for the data at every setting of the table.
        write_png(path("carrier.png"), 1000, 800, 24, 13);
        const std::vector<uint8_t> data = compress ? text_bytes(200000) : random_bytes(150000, 14);
        write_file(path("data.bin"), data);
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        choose_output(path("stego.png"));
        choose_bits(bits_index);
        if (!alpha)
            box("use_alpha_box")->click();
        if (compress)
            box("compress_box")->click();
        if (encrypt) {
            box("encrypt_box")->click();
            find<QComboBox>("strength_box")->setCurrentIndex(cbc ? 2 : 0);
            find<QLineEdit>("key_field")->setText("correct horse battery");
        }
        if (cbc) {
            box("cbc_box")->click();
            find<QLineEdit>("iv_field")->setText("staple vector");
        }
        // The job waits while the window shows its status, so the poller's value at each
        // status can be waited for there: the embedding fills 40% of the encode's 85% share,
        // the save the rest of it.
        QStringList statuses;
        const std::map<QString, int> bar_at = {{"Encoding image...", 34},
                                               {"Measuring how noticeable the image is...", 85}};
        std::map<QString, int> bar_seen;
        auto* bar = find<QProgressBar>("progress_bar");
        connect(window_.get(), &MainWindow::status_text_changed, this, [&](const QString& text) {
            statuses << text;
            if (const auto expected = bar_at.find(text); expected != bar_at.end()) {
                QTRY_COMPARE(bar->value(), expected->second);
                bar_seen[text] = bar->value();
            }
        });
        // One run of the bar, never going back, and the pages disabled until the
        // measurement of the written image has ended too.
        std::vector<int> bar_values;
        bool tabs_disabled_seen = false;
        bool enabled_while_measuring = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            tabs_disabled_seen |= !find("tabs")->isEnabled();
            enabled_while_measuring |= window_->job_alive() && find("tabs")->isEnabled();
            if (window_->job_alive())
                bar_values.push_back(bar->value());
        });
        watch.start(5);

        QVERIFY(button("encode_button")->isEnabled());
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QStringList expected = {"Steganographing...", "Encoding image...",
                                "Measuring how noticeable the image is...", "Ready..."};
        if (encrypt)
            expected.prepend("Encrypting data...");
        QCOMPARE(statuses, expected);
        QVERIFY(messages_.shown.empty());
        QVERIFY(tabs_disabled_seen);
        QVERIFY(!enabled_while_measuring);
        QVERIFY(find("tabs")->isEnabled());
        QCOMPARE(bar_seen, bar_at);
        QVERIFY(std::is_sorted(bar_values.begin(), bar_values.end()));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(find<QLabel>("status_text")->text(), QStringLiteral("Ready..."));
        const std::vector<uint8_t> stego = read_file(path("stego.png"));
        QVERIFY(stego.size() > 8 && stego[1] == 'P' && stego[2] == 'N' && stego[3] == 'G');

        choose_image(path("stego.png"));
        choose_output(path("decoded.bin"));
        statuses.clear();
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        expected = {"De-steganographing..."};
        if (encrypt)
            expected << "Decrypting data...";
        if (compress)
            expected << "Uncompressing data...";
        expected << "Writing to output..."
                 << "Ready...";
        QCOMPARE(statuses, expected);
        QVERIFY(messages_.shown.empty());
        QVERIFY(read_file(path("decoded.bin")) == data);
    }

    // After an Encode the page says in plain words how noticeable the image just
    // written is, with what was measured in its tooltip; any change clears it, and so does the
    // next job.
    void encode_shows_the_verdict_in_the_status_bar() {
        choose_all(random_bytes(1000, 31));
        // A carrier large enough to judge (160 x 128 pixels).
        write_png(path("large.png"), 160, 128, 24, 7);
        choose_image(path("large.png"));
        auto* verdict = find<QLabel>("verdict_text");
        QVERIFY(verdict->text().isEmpty());
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QTRY_VERIFY(!verdict->text().isEmpty());
        QVERIFY2(QRegularExpression("^Chance of being noticed: (low|moderate|high)$")
                     .match(verdict->text())
                     .hasMatch(),
                 qPrintable(verdict->text()));
        QVERIFY(verdict->toolTip().startsWith("Measured on the image just written"));
        QVERIFY(verdict->toolTip().contains("no promise"));
        QVERIFY(!verdict->toolTip().contains("stego"));
        QCOMPARE(find<QLabel>("status_text")->text(), QStringLiteral("Ready..."));
        const std::vector<std::function<void()>> changes = {
            [this] { choose_bits(1); },
            [this] { box("use_alpha_box")->click(); },
            [this] { box("compress_box")->click(); },
            [this] { find<QLineEdit>("key_field")->setText("x"); },
            [this] { find<QComboBox>("cipher_box")->setCurrentIndex(1); },
            [this] { choose_data(path("data.bin")); },
            [this] { choose_image(path("carrier.png")); },
            [this] { choose_output(path("other.png")); },
        };
        for (size_t i = 0; i < changes.size(); ++i) {
            find<QComboBox>("cipher_box")->setCurrentIndex(0);
            verdict->setText("stale");
            changes[i]();
            QVERIFY2(verdict->text().isEmpty(), qPrintable(QString::number(i)));
        }
        // A decode clears it as it starts.
        find<QComboBox>("cipher_box")->setCurrentIndex(0);
        verdict->setText("stale");
        button("decode_button")->click();
        QVERIFY(verdict->text().isEmpty());
        QVERIFY(wait_for_job());
    }

    // The advice window predicts the verdict of the advised setting beside its buttons (for this
    // small carrier, that it is too small to judge), and closing it while that runs leaves
    // nothing behind.
    void advice_predicts_the_verdict() {
        write_png(path("carrier.png"), 64, 64, 24, 18);
        write_file(path("data.bin"), random_bytes(400, 19));
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        press_advise();
        AdviceWindow* advice = window_->advice_window();
        QVERIFY(advice);
        auto* prediction = advice->findChild<QLabel*>("advice_prediction");
        QVERIFY(prediction);
        QCOMPARE(prediction->geometry(), QRect(5, 262, 340, 20));
        QTRY_VERIFY(prediction->text().startsWith("Predicted chance"));
        // 64 x 64 pixels are too few for the estimates to judge.
        QCOMPARE(prediction->text(),
                 QStringLiteral("Predicted chance of being noticed: not measured (picture too "
                                "small)"));
        QVERIFY(prediction->toolTip().startsWith("Not measured on the advised setting"));
        advice->findChild<QPushButton*>("advice_cancel_button")->click();
        QTRY_VERIFY(!window_->advice_window());

        press_advise();
        QVERIFY(window_->advice_window());
        window_->close_advice();
        QVERIFY(!window_->advice_window());
    }

    void output_format_follows_the_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filter_index");
        QTest::addColumn<QString>("written");  // the file's name as saved
        QTest::addColumn<bool>("bmp");
        QTest::newRow("bitmap filter, .png name") << "typed-as.png" << 1 << "typed-as.png" << false;
        QTest::newRow("all files, .bmp name") << "allfiles.bmp" << 2 << "allfiles.bmp" << true;
        QTest::newRow("PNG filter, no extension") << "stego" << 0 << "stego.png" << false;
        QTest::newRow("bitmap filter, no extension") << "stego" << 1 << "stego.bmp" << true;
        QTest::newRow("upper case") << "LOUD.BMP" << 0 << "LOUD.BMP" << true;
    }

    // The name decides the format, the filter only proposes an extension.
    void output_format_follows_the_name() {
        QFETCH(QString, name);
        QFETCH(int, filter_index);
        QFETCH(QString, written);
        QFETCH(bool, bmp);
        const std::vector<uint8_t> data = random_bytes(700, 15);
        choose_all(data);
        box("use_alpha_box")->click();  // a BMP carries no alpha
        choose_output(path(name), filter_index);
        QCOMPARE(field("output_path_field"), path(written));
        QVERIFY(state_->output_format == (bmp ? SaveFormat::Bmp : SaveFormat::Png));
        button("encode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        const std::vector<uint8_t> bytes = read_file(path(written));
        QVERIFY(bytes.size() > 8);
        if (bmp) {
            QVERIFY(bytes[0] == 'B' && bytes[1] == 'M');
        } else {
            QVERIFY(bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G');
        }
        choose_image(path(written));
        choose_output(path("decoded.bin"));
        button("decode_button")->click();
        QVERIFY(wait_for_job());
        QVERIFY(read_file(path("decoded.bin")) == data);
    }

    // Another extension is refused before Encode, with the reason; and
    // Encode never writes over its own carrier.
    void encode_refuses_before_any_work_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<QString>("second_line");
        QTest::newRow("lossy extension")
            << "stego.jpg" << QString(kMessageOutputExtension)
            << "stego.jpg: choose a name ending in .png (lossless, recommended) or .bmp.";
        QTest::newRow("the carrier itself")
            << "carrier.png" << QString(kMessageOutputIsCarrier)
            << "carrier.png: choose another name for the image with the data.";
    }

    void encode_refuses_before_any_work() {
        QFETCH(QString, output);
        QFETCH(QString, first_line);
        QFETCH(QString, second_line);
        choose_all(random_bytes(300, 42));
        choose_output(path(output));
        const std::vector<uint8_t> carrier = read_file(path("carrier.png"));
        const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
        button("encode_button")->click();
        QVERIFY(!window_->job_alive());
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(messages_.shown[0].text),
                 first_line + "\r\n" + second_line);
        QVERIFY(read_file(path("carrier.png")) == carrier);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), before);
    }

    void close_during_a_job() {
        write_png(path("carrier.png"), 1500, 1000, 24, 16);
        write_file(path("data.bin"), random_bytes(500000, 17));
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        choose_output(path("stego.png"));
        const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
        button("encode_button")->click();
        QVERIFY(window_->job_alive());
        // The program's loop ends when the window closes, job or not.
        QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, qApp, &QCoreApplication::quit);
        safety.start(10000);
        QElapsedTimer loop;
        loop.start();
        QApplication::exec();
        QVERIFY(loop.elapsed() < 10000);
        QCOMPARE(state_->quit_requested.load(), int64_t{1});
        QVERIFY(window_->wait_for_job(1000));
        QVERIFY(!window_->job_alive());
        QVERIFY(messages_.shown.empty());
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), before);
    }

    void advice_rows_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("data");          // "fit1", "compressed", "alpha", "too big"
        QTest::addColumn<QStringList>("settings");  // bits, alpha, convert, compress
        QTest::addColumn<bool>("compressed_row");
        QTest::newRow("fits plain at 1 bit")
            << 24 << "fit1" << QStringList{"1", "No", "No", "No"} << false;
        QTest::newRow("fits at 1 bit only compressed")
            << 24 << "compressed" << QStringList{"1", "No", "No", "Yes"} << true;
        QTest::newRow("24-bit fits only with alpha")
            << 24 << "alpha" << QStringList{"1", "Yes", "Yes", "No"} << false;
        QTest::newRow("32-bit fits only with alpha")
            << 32 << "alpha" << QStringList{"1", "Yes", "No", "No"} << false;
        QTest::newRow("too big") << 24 << "too big" << QStringList{} << false;
    }

    void advice_rows() {
        QFETCH(int, depth);
        QFETCH(QString, data);
        QFETCH(QStringList, settings);
        QFETCH(bool, compressed_row);
        const int side = 64;
        write_png(path("carrier.png"), side, side, depth, 18);
        const int64_t plain1 = stego_capacity_for(side, side, 24, false, 1);
        const int64_t alpha1 = stego_capacity_for(side, side, 32, true, 1);
        const int64_t alpha4 = stego_capacity_for(side, side, 32, true, 4);
        std::vector<uint8_t> bytes;
        if (data == "fit1")
            bytes = random_bytes(static_cast<size_t>(plain1 - 16), 19);
        if (data == "compressed")
            bytes = text_bytes(static_cast<size_t>(plain1));
        if (data == "alpha")
            bytes = random_bytes(static_cast<size_t>(plain1 - 15), 20);
        if (data == "too big")
            bytes = random_bytes(static_cast<size_t>(alpha4), 21);
        QVERIFY(data != "alpha" || plain1 - 15 + 16 <= alpha1);
        write_file(path("data.bin"), bytes);
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        QVERIFY(button("advise_button")->isEnabled());
        press_advise();
        if (settings.isEmpty()) {
            QCOMPARE(messages_.shown.size(), size_t{1});
            QCOMPARE(messages_.shown[0].title, std::string("Advice"));
            QCOMPARE(messages_.shown[0].text,
                     std::string("Could not calculate the best possible fit, data-file is too "
                                 "large to fit at all."));
            QVERIFY(messages_.shown[0].icon == MessageIcon::Error);
            QVERIFY(!window_->advice_window());
            return;
        }
        AdviceWindow* advice = window_->advice_window();
        QVERIFY(advice);
        QVERIFY(advice->isVisible());
        QCOMPARE(advice->windowTitle(), QStringLiteral("Advice"));
        // As wide as the rows need, never narrower than 350.
        QCOMPARE(advice->height(), AdviceWindow::kHeight);
        QVERIFY(advice->width() >= 350);
        const int wider = advice->width() - 350;
        QCOMPARE(advice->parentWidget(), window_.get());
        QCOMPARE(QApplication::activeModalWidget(), advice);
        auto* list = advice->findChild<QTreeWidget*>("advice_list");
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Option"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Setting"));
        QVERIFY(list->columnWidth(0) >= 165);
        QCOMPARE(list->geometry(), QRect(5, 80, 340 + wider, 178));
        QCOMPARE(advice->findChild<QWidget*>("advice_apply_button")->geometry(),
                 QRect(190 + wider, 287, 75, 22));
        QCOMPARE(advice->findChild<QWidget*>("advice_cancel_button")->geometry(),
                 QRect(270 + wider, 287, 75, 22));
        check_advice_rows_whole(advice);
        QVERIFY(!advice->findChild<QLabel*>("advice_picture")->pixmap().isNull());
        QVERIFY(advice->findChild<QLabel*>("advice_text")
                    ->text()
                    .startsWith("These settings best suited the selected image and data."));

        QStringList options;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            options << list->topLevelItem(i)->text(0);
        }
        QStringList expected_options = {"Bits per color", "Use alpha channel",
                                        "Convert to 32-bit image", "Compress data",
                                        "Original size"};
        if (compressed_row)
            expected_options << "Compressed size";
        expected_options << "Space when following advice"
                         << "Data coverage (high % is better for security)";
        QCOMPARE(options, expected_options);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(list->topLevelItem(i)->text(1), settings[i]);
        const QString coverage = list->topLevelItem(list->topLevelItemCount() - 1)->text(1);
        QVERIFY(coverage.endsWith('%'));
        QVERIFY(coverage.chopped(1).toDouble() <= 100.0);
        if (compressed_row)
            QVERIFY(list->topLevelItem(5)->text(1).endsWith("% smaller)"));
        advice->close();
        QVERIFY(!window_->advice_window());
    }

    void bmp_with_alpha_warned_before_encode() {
        // A 24-bit carrier, converted to 32 bits as the defaults ask, with alpha ticked.
        choose_all(random_bytes(100, 40));
        choose_output(path("stego.bmp"));
        const QString warning =
            QStringLiteral("BMP keeps no alpha: choose PNG or untick Use alpha");
        QVERIFY(summary().contains(warning));
        QVERIFY(!button("encode_button")->isEnabled());
        QCOMPARE(button("encode_button")->toolTip(), warning);
        QVERIFY2(clipped_text(find("summary_text")).isEmpty(),
                 qPrintable(clipped_text(find("summary_text"))));
        box("use_alpha_box")->click();
        QVERIFY(!summary().contains(warning));
        QVERIFY(button("encode_button")->isEnabled());
        QVERIFY(button("encode_button")->toolTip().isEmpty());
        box("use_alpha_box")->click();
        choose_output(path("stego.png"), 0);
        QVERIFY(!summary().contains(warning));
        QVERIFY(button("encode_button")->isEnabled());
    }

    void remembered_between_runs() {
        QSettings store(path("settings.ini"), QSettings::IniFormat);
        QDir(dir_->path()).mkpath("pictures");
        QDir(dir_->path()).mkpath("out");
        const QString pictures = path("pictures");
        const auto open_window = [&] {
            window_.reset();
            state_ = std::make_unique<AppState>();
            dialogs_ = {};
            window_ =
                open_program_window(*state_, UiServices{&dialogs_, &messages_, &urls_, &store});
            window_->show();
            QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        };
        open_window();
        // A first run: nothing remembered, the window centred.
        button("image_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().default_path, std::string());
        write_png(pictures + "/holiday.png", 40, 30, 24, 41);
        write_file(path("notes.txt"), {1, 2, 3});
        choose_image(pictures + "/holiday.png");
        // The data and output requesters start beside the image.
        choose_data(path("notes.txt"));
        QCOMPARE(dialogs_.calls.back().default_path, to_local_path(pictures));
        choose_output(path("out/holiday-with-notes.bmp"), 1);
        QCOMPARE(dialogs_.calls.back().default_path, to_local_path(pictures));
        QCOMPARE(dialogs_.calls.back().filter_index, 0);
        window_->move(30, 40);
        const QPoint moved = window_->pos();
        window_->close();

        open_window();
        QCOMPARE(window_->pos(), moved);
        // Again and again: no creep.
        window_->close();
        open_window();
        QCOMPARE(window_->pos(), moved);
        button("image_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().default_path, to_local_path(pictures));
        button("data_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().default_path, to_local_path(dir_->path()));
        // With data chosen, the output is an image: the remembered filter is offered.
        choose_data(path("notes.txt"));
        button("output_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().default_path, to_local_path(path("out")));
        QCOMPARE(dialogs_.calls.back().filter_index, 1);

        // A remembered folder that is gone, a filter out of range and a position off every
        // screen are ignored.
        store.setValue("folders/image", path("gone"));
        store.setValue("output/filter", 7);
        store.setValue("window/position", QPoint(-5000, -5000));
        open_window();
        QVERIFY(window_->frameGeometry().intersects(window_->screen()->availableGeometry()));
        button("image_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().default_path, std::string());
        button("output_browse_button")->click();
        QCOMPARE(dialogs_.calls.back().filter_index, 0);
    }

    void advice_for_an_image_too_small() {
        // The data is tiny: what is wrong is the image, and the message says so.
        write_png(path("dot.png"), 1, 1, 24, 30);
        write_file(path("data.bin"), random_bytes(11, 31));
        choose_image(path("dot.png"));
        choose_data(path("data.bin"));
        press_advise();
        QCOMPARE(message_texts(),
                 std::vector<std::string>{
                     "Could not calculate the best possible fit, the image is too small to hold "
                     "any data (it needs at least 256 pixels)."});
        QVERIFY(!window_->advice_window());
    }

    void advice_apply_and_cancel() {
        // A 24-bit image that houses the data only with alpha at 1 bit.
        write_png(path("carrier.png"), 64, 64, 24, 22);
        const int64_t plain1 = stego_capacity_for(64, 64, 24, false, 1);
        write_file(path("data.bin"), random_bytes(static_cast<size_t>(plain1 - 15), 23));
        choose_image(path("carrier.png"));
        choose_data(path("data.bin"));
        choose_bits(2);
        box("use_alpha_box")->click();
        box("convert32_box")->click();
        box("encrypt_box")->click();
        find<QLineEdit>("key_field")->setText("unchanged key");
        QCOMPARE(state_->current_image->depth(), 24);
        const QString summary_before = summary();

        // Cancel, then the close box: nothing changes, the main window takes input again.
        for (int way = 0; way < 2; ++way) {
            press_advise();
            AdviceWindow* advice = window_->advice_window();
            QVERIFY(advice);
            QCOMPARE(QApplication::activeModalWidget(), advice);
            const QPoint offset =
                advice->frameGeometry().center() - window_->frameGeometry().center();
            QVERIFY(offset.manhattanLength() <= 4);
            if (way == 0) {
                advice->findChild<QPushButton*>("advice_cancel_button")->click();
            } else {
                advice->close();
            }
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QVERIFY(!window_->advice_window());
            QCOMPARE(find<QComboBox>("bits_box")->currentIndex(), 2);
            QVERIFY(!box("use_alpha_box")->isChecked());
            QVERIFY(!box("convert32_box")->isChecked());
            QCOMPARE(state_->current_image->depth(), 24);
            QCOMPARE(summary(), summary_before);
        }

        press_advise();
        window_->advice_window()->findChild<QPushButton*>("advice_apply_button")->click();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!window_->advice_window());
        QCOMPARE(find<QComboBox>("bits_box")->currentIndex(), 0);
        QVERIFY(box("use_alpha_box")->isChecked());
        QVERIFY(box("convert32_box")->isChecked());
        QVERIFY(!box("compress_box")->isChecked());
        QCOMPARE(state_->current_image->depth(), 32);
        QVERIFY(summary() != summary_before);
        QVERIFY(!summary().contains("(too big)"));
        QVERIFY(box("encrypt_box")->isChecked());
        QCOMPARE(find<QLineEdit>("key_field")->text(), QStringLiteral("unchanged key"));
        QVERIFY(window_->isEnabled());
    }

    // Drops anywhere in the window, taken as a copy; images go to the carrier,
    // other files to the data.
    void drag_and_drop() {
        write_png(path("dropped.png"), 50, 40, 24, 24);
        write_file(path("dropped.bin"), random_bytes(200, 25));
        write_file(path("fake.png"), text_bytes(300));
        QWidget* page = find("steganography_page");
        // Dropped where the pointer is: the widget there gets the events first and hands them
        // to its parents, as the platform's drag and drop does.
        const auto drop = [page](const QString& file, QPoint where,
                                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
            QWidget* target = page->childAt(where);
            if (!target)
                target = page;
            const QPoint local = target->mapFrom(page, where);
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            mime.setText(QUrl::fromLocalFile(file).toString());
            QDragEnterEvent enter(local, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
                return false;
            QDropEvent event(local, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            return event.isAccepted() && event.dropAction() == Qt::CopyAction;
        };
        // On the summary, far from the image frame.
        QVERIFY(drop(path("dropped.png"), QPoint(100, 300)));
        QTRY_COMPARE(field("image_path_field"), path("dropped.png"));
        QVERIFY(state_->current_image);
        // On the image frame, but not an image: it is data.
        QVERIFY(drop(path("dropped.bin"), QPoint(200, 15)));
        QTRY_COMPARE(field("data_path_field"), path("dropped.bin"));
        QCOMPARE(state_->data_buffer->size(), size_t{200});
        QVERIFY(button("advise_button")->isEnabled());
        // A drag that can only move is not taken: the file manager would delete its file.
        QVERIFY(!drop(path("dropped.png"), QPoint(200, 15), Qt::MoveAction));
        // A file named as an image that is none says so, as the requester path does.
        QVERIFY(drop(path("fake.png"), QPoint(30, 150)));
        QTRY_COMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(field("image_path_field"), path("dropped.png"));
        QVERIFY(QFile::exists(path("dropped.png")) && QFile::exists(path("dropped.bin")));
    }

    void about_page() {
        QFile source(QStringLiteral(CORVANE_SOURCE_DIR "/resources/about.txt"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString embedded = QString::fromLatin1(source.readAll());
        auto* text = find<QLabel>("about_text");
        QVERIFY(!embedded.isEmpty());
        QCOMPARE(text->text(), embedded);
        // The text is not in the program as text: only the banner's pixels carry it.
        QVERIFY(!banner_png().contains(embedded.left(40).toLatin1()));

        auto* banner = find<QLabel>("banner_image");
        QCOMPARE(banner->pixmap().size(), QSize(433, 156));
        QVERIFY(banner->pixmap().hasAlphaChannel());
        QCOMPARE(banner->toolTip(), QStringLiteral("https://github.com/corvane/corvane"));
        QCOMPARE(banner->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(find("about_page")->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(text->cursor().shape(), Qt::ArrowCursor);

        find<QTabWidget>("tabs")->setCurrentIndex(2);
        QTest::mouseClick(banner, Qt::RightButton, {}, QPoint(50, 50));
        QVERIFY(urls_.opened.empty());
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(urls_.opened, std::vector<std::string>{"https://github.com/corvane/corvane"});
        // A double click as the platform delivers it: click, then press, double click, release.
        // Its first click opens the page; its second is no new click.
        const QPointF at(50, 50);
        for (const QEvent::Type type :
             {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, banner->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(banner, &event);
        }
        QCOMPARE(urls_.opened.size(), size_t{2});
        QCOMPARE(urls_.opened.back(), std::string("https://github.com/corvane/corvane"));

        // The link by keyboard: Tab from the page's tab reaches it, Enter and Space open it.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        find<QTabWidget>("tabs")->tabBar()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), banner);
        QTest::keyClick(banner, Qt::Key_Return);
        QTest::keyClick(banner, Qt::Key_Space);
        QTest::keyClick(banner, Qt::Key_A);
        QCOMPARE(urls_.opened.size(), size_t{4});
        QVERIFY(messages_.shown.empty());

        // No browser: the address goes to the user in a message instead.
        urls_.no_browser = true;
        QTest::keyClick(banner, Qt::Key_Return);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text,
                 std::string("No web browser could be opened. The address to copy into one "
                             "is:\r\nhttps://github.com/corvane/corvane"));
        QVERIFY(messages_.shown[0].icon == MessageIcon::Warning);
    }

    void keyboard_only_encode_and_decode() {
        write_png(path("carrier.png"), 120, 90, 24, 7);
        const std::vector<uint8_t> data = random_bytes(500, 8);
        write_file(path("data.bin"), data);
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Alt and a frame's letter reach its Browse button; Space presses it.
        const auto browse = [this](Qt::Key letter, const char* button_name, const QString& file) {
            answer(file);
            QTest::keyClick(window_.get(), letter, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), button(button_name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        };
        browse(Qt::Key_I, "image_browse_button", path("carrier.png"));
        browse(Qt::Key_T, "data_browse_button", path("data.bin"));
        browse(Qt::Key_O, "output_browse_button", path("stego.png"));
        QCOMPARE(dialogs_.calls.size(), size_t{3});

        // Tab walks the page in reading order.
        find("image_path_field")->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        const QStringList reading = {
            "image_path_field",   "image_browse_button", "bits_box",
            "use_alpha_box",      "convert32_box",       "data_path_field",
            "data_browse_button", "output_path_field",   "output_browse_button",
            "advise_button",      "encode_button",       "decode_button"};
        QCOMPARE(order, reading);

        QTest::keyClick(window_.get(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(window_->job_alive() || QFile::exists(path("stego.png")));
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QCOMPARE(QApplication::focusWidget(), button("encode_button"));
        // What was done shows over the status text for a while (whole, or without its middle
        // when the bar's fields leave too little room); the text is "Ready..." again.
        check_finished_status("Encoded 500 bytes into stego.png");

        browse(Qt::Key_I, "image_browse_button", path("stego.png"));
        browse(Qt::Key_O, "output_browse_button", path("decoded.bin"));
        QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(window_->job_alive() || QFile::exists(path("decoded.bin")));
        QVERIFY(wait_for_job());
        QVERIFY(messages_.shown.empty());
        QVERIFY(read_file(path("decoded.bin")) == data);
        QCOMPARE(QApplication::focusWidget(), button("decode_button"));
        check_finished_status("Decoded 500 bytes to decoded.bin");

        // A name too long for the status field loses its middle, never its end.
        const QString long_name = QString(60, u'x') + QStringLiteral("-end.bin");
        browse(Qt::Key_O, "output_browse_button", path(long_name));
        QTest::keyClick(window_.get(), Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(window_->job_alive() || QFile::exists(path(long_name)));
        QVERIFY(wait_for_job());
        const QString message = window_->statusBar()->currentMessage();
        QVERIFY2(message.startsWith("Decoded") && message.endsWith(".bin") &&
                     message.contains(QChar(0x2026)),
                 qPrintable(message));
        check_finished_status("Decoded 500 bytes to " + long_name.toStdString());

        // Alt+A is the advice; Ctrl+Q closes the window.
        browse(Qt::Key_T, "data_browse_button", path("data.bin"));
        QTest::keyClick(window_.get(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(window_->advice_window());
        QTest::keyClick(window_->advice_window(), Qt::Key_Escape);
        QVERIFY(!window_->advice_window());
        // The offscreen platform hands no activation back when a window closes.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window_->isVisible());
    }
};

QTEST_MAIN(MainWindowTest)

#include "main_window_test.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "common/secure_wipe.h"
#include "jobs/advice.h"
#include "jobs/compression_step.h"
#include "jobs/conversion.h"
#include "jobs/data_file.h"
#include "jobs/detectability.h"
#include "jobs/finished_status.h"
#include "jobs/format_size.h"
#include "jobs/messages.h"
#include "jobs/summary.h"
#include "jobs/validation.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"
#include "ui/about_page.h"
#include "ui/advice_window.h"
#include "ui/elided_label.h"
#include "ui/encryption_page.h"
#include "ui/filter_list.h"
#include "ui/page_controls.h"
#include "ui/steganography_page.h"
#include "ui/window_job_host.h"

namespace corvane {

// Messages of the handlers that run on the GUI thread.
class MainWindow::UiMessageSink : public MessageSink {
  public:
    explicit UiMessageSink(MainWindow& window) : window_(window) {}
    void show_message(const std::string& title, const std::string& text,
                      MessageIcon icon) override {
        window_.show_message(title, text, icon);
    }

  private:
    MainWindow& window_;
};

namespace {

constexpr int kProgressPollMs = 100;
constexpr int kProgressBarWidth = 200;
constexpr int kFinishedStatusMs = 5000;
// The status bar's gap on each side of a message.
constexpr int kMessageMargin = 6;

const char kMessagePassphrasesDiffer[] =
    "The passphrase and its confirmation differ. Nothing was written.\r\nType the same "
    "passphrase in both fields on the \"Encryption and compression\" page.";
const char kNoSteganographyHint[] =
    "The bits per colour and the \"Use alpha\" choice must be those the image was encoded "
    "with; so must the cipher settings.";
const char kStrongDisablesTip[] =
    "The strong mode picks the places for the data from the picture itself; this option does "
    "not apply to it.";

std::string text_of(const QLineEdit* field) {
    return to_local_path(field->text());
}

std::string file_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The one local file a drag carries, or nothing.
std::optional<QString> dropped_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile();
}

// The extension a filter of a filter list stands for: ".png" for "*.png", "" for "*.*" or a
// pattern of several masks.
std::string filter_extension(const std::string& filters, int index) {
    const QStringList parts = QString::fromStdString(filters).split(u'|');
    const QString pattern = parts.value(2 * index + 1);
    if (!pattern.startsWith(QStringLiteral("*.")) || pattern.contains(u';') ||
        pattern == QStringLiteral("*.*"))
        return {};
    return pattern.mid(1).toStdString();
}

}  // namespace

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96, 128, 256}) {
        icon.addFile(QStringLiteral(":/corvane/icons/corvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

std::string with_filter_extension(const std::string& path, int filter_index) {
    const std::string extension = filter_extension(kOutputFilters, filter_index);
    if (extension.empty() || !std::filesystem::path(path).extension().empty())
        return path;
    return path + extension;
}

MainWindow::MainWindow(AppState& state, const UiServices& services, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      services_(services),
      remembered_(services.settings),
      sink_(std::make_unique<UiMessageSink>(*this)),
      host_(std::make_unique<WindowJobHost>(*this)) {
    setObjectName(QStringLiteral("main_window"));
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowIcon(program_icon());

    // The pages scroll only when the screen is smaller than the layout.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("page_scroller"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("canvas"));
    scroll_->setWidget(canvas_);
    setCentralWidget(scroll_);
    tabs_ = new QTabWidget(canvas_);
    place_widget(tabs_, "tabs", QRect(5, 5, 440, kTabsHeight), kGrowWidth | kGrowHeight);
    steganography_ = new SteganographyPage;
    encryption_ = new EncryptionPage;
    about_ = new AboutPage;
    tabs_->addTab(steganography_, QStringLiteral("Steganography"));
    tabs_->addTab(encryption_, QStringLiteral("Encryption and compression"));
    tabs_->addTab(about_, QStringLiteral("About"));

    build_status_bar();
    connect_handlers();
    // Files dropped anywhere in the window.
    setAcceptDrops(true);
    apply_font_scale();

    runner_ = std::make_unique<JobRunner>(*this, state_, *host_);
    progress_poller_ = new QTimer(this);
    progress_poller_->setInterval(kProgressPollMs);
    connect(progress_poller_, &QTimer::timeout, this, &MainWindow::poll_progress);
    progress_poller_->start();
}

MainWindow::~MainWindow() {
    stop_prediction();
    loader_.stop();
    advice_task_.stop();
    // A job still running is stopped and waited for; its calls are served meanwhile and its
    // messages dropped.
    state_.quit_requested = 1;
    runner_.reset();
}

void MainWindow::build_status_bar() {
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(true);
    status_text_ = new ElidedLabel(QString::fromLatin1(kStatusReady), bar);
    status_text_->setObjectName(QStringLiteral("status_text"));
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), bar);
    cancel_button_->setObjectName(QStringLiteral("cancel_button"));
    cancel_button_->setToolTip(QStringLiteral("Stop the running job; nothing is written (Esc)"));
    cancel_button_->setVisible(false);
    progress_bar_ = new QProgressBar(bar);
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedWidth(kProgressBarWidth);
    bar->addWidget(status_text_, 1);
    bar->addPermanentWidget(cancel_button_);
    bar->addPermanentWidget(progress_bar_);
    // No frames around the fields: an empty one reads as a missing text.
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    setStatusBar(bar);
    bar->installEventFilter(this);
}

void MainWindow::connect_handlers() {
    SteganographyPage& page = *steganography_;
    connect(page.image_browse_button, &QPushButton::clicked, this, &MainWindow::image_browse);
    connect(page.output_browse_button, &QPushButton::clicked, this, &MainWindow::output_browse);
    connect(page.data_browse_button, &QPushButton::clicked, this, &MainWindow::data_browse);
    connect(page.bits_box, &QComboBox::activated, this, &MainWindow::refresh_summary);
    connect(page.use_alpha_box, &QCheckBox::clicked, this, &MainWindow::refresh_summary);
    connect(encryption_->compress_box, &QCheckBox::clicked, this,
            &MainWindow::prepare_compressed_data);
    connect(encryption_, &EncryptionPage::changed, this, &MainWindow::refresh_summary);
    connect(encryption_, &EncryptionPage::cipher_changed, this, &MainWindow::apply_cipher_choice);
    connect(page.convert32_box, &QCheckBox::clicked, this, &MainWindow::apply_conversion);
    connect(page.advise_button, &QPushButton::clicked, this, &MainWindow::advise);
    connect(page.encode_button, &QPushButton::clicked, this,
            [this] { start_job(JobKind::Encode); });
    connect(page.decode_button, &QPushButton::clicked, this,
            [this] { start_job(JobKind::Decode); });
    connect(cancel_button_, &QPushButton::clicked, this, &MainWindow::cancel_job);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &MainWindow::cancel_job);
    connect(about_->banner_image, &BannerLabel::activated, this, [this] { open_product_page(); });
    // Enter presses the focused button as Space does; on a path field it opens its requester.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->installEventFilter(this);
    for (QLineEdit* field : {page.image_path_field, page.data_path_field, page.output_path_field})
        field->installEventFilter(this);
}

void MainWindow::apply_font_scale() {
    // A window the user has not made larger keeps following the layout.
    const bool at_smallest = size() == minimumSize();
    // The window's font is the desktop's; the layout grows with it.
    scale_ = layout_scale_for(font());
    progress_bar_->setFixedWidth(scale_.width(kProgressBarWidth));
    // The pages' canvas ends 5 pixels below the tabs at the reference font; the status bar
    // takes what it needs below.
    canvas_base_ = scale_.size(QSize(kClientWidth, kClientHeight - kStatusBarHeight));
    layout_size_ = scale_.size(QSize(kClientWidth, kClientHeight));
    const int bar = layout_size_.height() - canvas_base_.height();
    statusBar()->setFixedHeight(bar);
    cancel_button_->setMaximumHeight(bar - 2);
    // No larger than the screen's free area (less a title bar's room): the pages scroll then.
    QSize smallest = layout_size_;
    if (const QScreen* screen = this->screen()) {
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        smallest = smallest.boundedTo(room);
        // Pages that scroll up and down keep their whole width beside the scroll bar.
        if (smallest.height() < layout_size_.height()) {
            smallest.setWidth(std::min(layout_size_.width() + scroll_bar_width(), room.width()));
        }
    }
    setMinimumSize(smallest);
    resize(placed_ && !at_smallest ? size().expandedTo(smallest) : smallest);
    fit_pages();
}

void MainWindow::fit_pages() {
    // The canvas is the layout's size, or the room the window gives it when that is larger.
    QSize room = scroll_->maximumViewportSize();
    // Taller pages than the room scroll up and down, and the scroll bar takes its width.
    if (canvas_base_.height() > room.height())
        room.setWidth(room.width() - scroll_bar_width());
    const QSize canvas = canvas_base_.expandedTo(room);
    const QSize extra = canvas - canvas_base_;
    canvas_->resize(canvas);
    apply_layout_scale(canvas_, scale_, extra);
    encryption_->relayout(scale_, extra);
    steganography_->fit_bits_list();
}

int MainWindow::scroll_bar_width() const {
    return scroll_->verticalScrollBar()->sizeHint().width();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fit_pages();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        apply_font_scale();
}

void MainWindow::open_product_page() {
    // Without a browser the address is all the user can be given.
    if (!services_.urls->open(kProductPageUrl))
        show_message(kTitleNotice, kMessageNoBrowser + std::string(kProductPageUrl),
                     MessageIcon::Warning);
}

void MainWindow::fill_choice_lists() {
    steganography_->fill_bits_list();
    encryption_->fill_strength_list();
}

void MainWindow::load_about_page(const QByteArray& banner_png) {
    about_->load(banner_png, QString::fromLatin1(kHomePageUrl));
}

JobSettings MainWindow::read_job_settings() const {
    const SteganographyPage& page = *steganography_;
    JobSettings settings;
    settings.bits_per_color = page.bits_box->currentIndex() + 1;
    settings.use_alpha = page.use_alpha_box->isChecked();
    settings.convert32 = page.convert32_box->isChecked();
    settings.compress = encryption_->compress_box->isChecked();
    settings.encrypt = encryption_->encrypt_box->isChecked();
    settings.cbc = encryption_->cbc_box->isChecked();
    settings.strong = encryption_->strong();
    settings.strength = encryption_->strength_box->currentData().toUInt();
    QByteArray key = encryption_->key_field->text().toUtf8();
    QByteArray iv = encryption_->iv_field->text().toUtf8();
    settings.key_text.assign(std::string_view(key.constData(), static_cast<size_t>(key.size())));
    settings.iv_text.assign(std::string_view(iv.constData(), static_cast<size_t>(iv.size())));
    secure_wipe(key.data(), static_cast<size_t>(key.size()));
    secure_wipe(iv.data(), static_cast<size_t>(iv.size()));
    settings.image_path = text_of(page.image_path_field);
    settings.data_path = text_of(page.data_path_field);
    settings.output_path = text_of(page.output_path_field);
    return settings;
}

void MainWindow::image_browse() {
    const QString start = requester_start(steganography_->image_path_field->text(), QString(),
                                          remembered_.folder(kImageRequester));
    const FileChoice choice = services_.dialogs->open_file(this, kImageRequesterTitle,
                                                           kImageFilters, to_local_path(start));
    if (choice.path.empty())
        return;
    remembered_.remember_file(kImageRequester, from_local_path(choice.path));
    open_image_path(choice.path);
}

bool MainWindow::loading() const {
    return loading_;
}

void MainWindow::open_image_path(const std::string& path) {
    if (busy())
        return;
    const bool convert32 = steganography_->convert32_box->isChecked();
    int64_t size = 0;
    if (probe_data_file(path, &size) != ReadStatus::Ok || size < background_load_bytes_) {
        // Small files load at once: quicker than a thread.
        if (!load_carrier_image(state_, path, convert32, *sink_))
            return;
        steganography_->image_path_field->setText(from_local_path(path));
        clear_readout();
        refresh_summary();
        return;
    }
    loading_ = true;
    set_status_text(kStatusLoading);
    tabs_->setEnabled(false);
    loader_.start([this, path, convert32](const std::atomic<bool>&) {
        // A state of its own: the window's is touched only on the GUI thread.
        struct Recorder : MessageSink {
            std::string text;
            void show_message(const std::string&, const std::string& message,
                              MessageIcon) override {
                text = message;
            }
        } recorder;
        AppState loaded;
        // On failure the image stays null and the recorder holds the reason.
        if (!load_carrier_image(loaded, path, convert32, recorder))
            loaded.current_image.reset();
        auto image = std::make_shared<ImagePtr>(std::move(loaded.current_image));
        auto stored = std::make_shared<StoredPicture>(std::move(loaded.current_stored));
        QMetaObject::invokeMethod(
            this,
            [this, path, image, stored, message = recorder.text] {
                take_loaded_image(path, std::move(*image), std::move(*stored), message);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::take_loaded_image(const std::string& path, ImagePtr image, StoredPicture stored,
                                   const std::string& message) {
    loader_.stop();
    loading_ = false;
    tabs_->setEnabled(true);
    set_status_text(kStatusReady);
    if (!image) {
        show_message(kTitleError, message, MessageIcon::Error);
        return;
    }
    state_.current_image = std::move(image);
    state_.current_stored = std::move(stored);
    steganography_->image_path_field->setText(from_local_path(path));
    clear_readout();
    refresh_summary();
}

void MainWindow::data_browse() {
    const QString start = requester_start(steganography_->data_path_field->text(),
                                          steganography_->image_path_field->text(),
                                          remembered_.folder(kDataRequester));
    const FileChoice choice =
        services_.dialogs->open_file(this, kDataRequesterTitle, kDataFilters, to_local_path(start));
    if (choice.path.empty())
        return;
    remembered_.remember_file(kDataRequester, from_local_path(choice.path));
    open_data_path(choice.path);
}

void MainWindow::open_data_path(const std::string& path) {
    if (busy())
        return;
    if (load_data_file(state_, path, *sink_))
        steganography_->data_path_field->setText(from_local_path(path));
    clear_readout();
    prepare_compressed_data();
}

void MainWindow::output_browse() {
    SteganographyPage& page = *steganography_;
    const QString start =
        requester_start(page.output_path_field->text(), page.image_path_field->text(),
                        remembered_.folder(kOutputRequester));
    // Without a data file the output is what a decode writes: any kind of file.
    const bool for_decode = page.data_path_field->text().isEmpty();
    const int first =
        for_decode ? 0 : remembered_.output_filter(to_name_filters(kOutputFilters).size());
    FileChoice choice = services_.dialogs->save_file(
        this, kOutputRequesterTitle, for_decode ? kDecodeOutputFilters : kOutputFilters,
        to_local_path(start), first);
    if (choice.path.empty())
        return;
    if (!for_decode) {
        // The filter proposes an extension for a bare name; the name decides the format.
        choice.path = with_filter_extension(choice.path, choice.filter_index);
        remembered_.set_output_filter(choice.filter_index);
    }
    remembered_.remember_file(kOutputRequester, from_local_path(choice.path));
    page.output_path_field->setText(from_local_path(choice.path));
    refresh_summary();
}

void MainWindow::apply_conversion() {
    if (corvane::apply_conversion(state_, steganography_->convert32_box->isChecked(),
                                  text_of(steganography_->image_path_field))) {
        refresh_summary();
    }
}

void MainWindow::apply_encryption_rules(QObject* clicked) {
    encryption_->apply_encryption_rules(clicked);
}

void MainWindow::apply_cipher_choice() {
    const bool strong = encryption_->strong();
    SteganographyPage& page = *steganography_;
    for (QWidget* option :
         std::initializer_list<QWidget*>{page.bits_box, page.use_alpha_box, page.convert32_box}) {
        option->setEnabled(!strong);
    }
    const QString tip = strong ? QString::fromLatin1(kStrongDisablesTip) : QString();
    page.bits_box->setToolTip(tip);
    page.use_alpha_box->setToolTip(
        strong ? tip : QStringLiteral("Use the alpha channel in the image to hide data as well"));
    page.convert32_box->setToolTip(
        strong ? tip
               : QStringLiteral("Convert the image to a 32-bit RGBA image to house more data "
                                "when 'Use alpha' is enabled"));
    refresh_summary();
}

void MainWindow::refresh_summary() {
    clear_readout();
    // The name decides the format; the summary warns of BMP's lost alpha from it.
    // A name that asks for neither (a decode's output, say) is taken as PNG, which loses nothing.
    state_.output_format =
        format_for_name(text_of(steganography_->output_path_field)).value_or(SaveFormat::Png);
    const JobSettings settings = read_job_settings();
    const std::optional<Summary> summary = build_summary(state_, settings, readable_size);
    if (!summary)
        return;
    SteganographyPage& page = *steganography_;
    page.encode_button->setEnabled(summary->buttons.encode);
    page.encode_button->setToolTip(
        summary->bmp_loses_alpha ? QString::fromLatin1(kSummaryBmpLosesAlpha) : QString());
    page.decode_button->setEnabled(summary->buttons.decode);
    page.advise_button->setEnabled(summary->buttons.advise);
    page.summary_text->setText(display_text(summary->text));
}

void MainWindow::prepare_compressed_data() {
    corvane::prepare_compressed_data(state_, encryption_->compress_box->isChecked(), *sink_);
    refresh_summary();
}

bool MainWindow::output_ready(JobKind kind, const JobSettings& settings) {
    const std::string& output = settings.output_path;
    const std::string name = file_name(output);
    if (kind == JobKind::Encode) {
        if (!format_for_name(output)) {
            show_message(kTitleError,
                         std::string(kMessageOutputExtension) + "\r\n" + name +
                             ": choose a name ending in .png (lossless, recommended) or .bmp.",
                         MessageIcon::Error);
            return false;
        }
        if (!settings.image_path.empty() && same_file(settings.image_path, output)) {
            show_message(kTitleError,
                         std::string(kMessageOutputIsCarrier) + "\r\n" + name +
                             ": choose another name for the image with the data.",
                         MessageIcon::Error);
            return false;
        }
    } else if (!settings.image_path.empty() && same_file(settings.image_path, output)) {
        show_message(kTitleError,
                     std::string(kMessageOutputIsImage) + "\r\n" + name +
                         ": choose another name for the decoded data.",
                     MessageIcon::Error);
        return false;
    }
    // The folder must take a new file: the output is written beside its target and renamed
    // (AtomicFile, which writes in this same folder).
    const std::string folder = folder_of(resolve_links(output));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        show_message(kTitleError,
                     std::string(kMessageCannotOpenOutput) + "\r\n" + name + " in " + folder +
                         ": " + std::strerror(error) +
                         ". Choose a folder you may write to, or ask for write permission.",
                     MessageIcon::Error);
        return false;
    }
    return true;
}

void MainWindow::start_job(JobKind kind) {
    const JobSettings settings = read_job_settings();
    if (!validate_job_settings(settings, *sink_))
        return;
    if (busy()) {
        show_message(kTitleNotice, kMessageBusy, MessageIcon::Warning);
        return;
    }
    if (kind == JobKind::Encode && !encryption_->passphrase_confirmed()) {
        show_message(kTitleError, kMessagePassphrasesDiffer, MessageIcon::Error);
        return;
    }
    if (!output_ready(kind, settings))
        return;
    // output_ready refused an encode to a name of neither format; a decode writes no image.
    state_.output_format = format_for_name(settings.output_path).value_or(SaveFormat::Png);
    close_advice();
    clear_readout();
    finished_until_ = QDeadlineTimer(0);
    statusBar()->clearMessage();
    job_button_ =
        kind == JobKind::Encode ? steganography_->encode_button : steganography_->decode_button;
    set_busy(true);
    runner_->start(kind, settings.output_path, [this](const JobRun& run) { job_finished(run); });
}

void MainWindow::cancel_job() {
    if (job_alive())
        runner_->cancel();
    // The calculation cannot be stopped halfway; its result is dropped when it comes.
    if (advising_)
        advice_cancelled_ = true;
}

bool MainWindow::busy() const {
    return job_alive() || loading_ || advising_;
}

void MainWindow::set_busy(bool busy) {
    cancel_button_->setVisible(busy);
    tabs_->setEnabled(!busy);
    if (busy) {
        cancel_button_->setFocus();
        return;
    }
    set_status_text(kStatusReady);
    // Disabling the pages took the focus away; it goes back to the button that started the
    // work, or to the pages when that button is disabled now.
    if (job_button_)
        (job_button_->isEnabled() ? static_cast<QWidget*>(job_button_) : tabs_)->setFocus();
}

void MainWindow::job_finished(const JobRun& run) {
    if (runner_->alive())
        runner_->wait(1000);
    progress_bar_->setValue(0);
    set_busy(false);
    const JobSettings settings = read_job_settings();
    const std::string& output = settings.output_path;
    if (run.outcome == JobOutcome::Aborted) {
        show_finished_status(QString::fromLatin1(kStatusCancelled), QString());
        return;
    }
    if (run.outcome != JobOutcome::Success)
        return;
    const QString name = QFileInfo(from_local_path(output)).fileName();
    std::string text;
    if (run.kind == JobKind::Encode) {
        const int64_t size =
            state_.data_buffer ? static_cast<int64_t>(state_.data_buffer->size()) : 0;
        text = "Encoded " + readable_size(size) + " into ";
        if (run.report)
            show_readout(*run.report);
    } else {
        text = "Decoded " + readable_size(QFileInfo(from_local_path(output)).size()) + " to ";
    }
    show_finished_status(QString::fromStdString(text), name);
}

void MainWindow::show_readout(const analysis::AnalysisReport& report) {
    QLabel* readout = steganography_->verdict_text;
    readout->setText(QString::fromStdString(noticed_chance_text(report)));
    readout->setToolTip(
        QString::fromStdString(noticed_chance_tooltip(report, "the image just written")));
}

void MainWindow::clear_readout() {
    QLabel* readout = steganography_->verdict_text;
    readout->clear();
    readout->setToolTip(QString());
}

void MainWindow::show_finished_status(const QString& lead, const QString& name) {
    // Shown over "Ready..." for a few seconds; the status text itself stays "Ready...".
    finished_lead_ = lead;
    finished_name_ = name;
    finished_until_ = QDeadlineTimer(kFinishedStatusMs);
    fit_finished_status();
}

void MainWindow::fit_finished_status() {
    if (finished_until_.hasExpired())
        return;
    // The message runs from the bar's left margin to the first permanent field, which may
    // appear or grow while the message shows; a long file name gives up its middle.
    QStatusBar* bar = statusBar();
    int right = bar->width() - kMessageMargin;
    for (QWidget* field : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (field != status_text_ && field->isVisible() && field->x() > 0)
            right = std::min(right, field->x());
    }
    const QFontMetrics metrics = status_text_->fontMetrics();
    const int room = std::max(0, right - 2 * kMessageMargin);
    const int name_room = room - metrics.horizontalAdvance(finished_lead_);
    // When the fields leave too little for a recognisable name, the whole line gives up its
    // middle instead.
    const QString shown =
        name_room >= metrics.horizontalAdvance(QStringLiteral("xxxxxxxx\u2026"))
            ? finished_lead_ + metrics.elidedText(finished_name_, Qt::ElideMiddle, name_room)
            : metrics.elidedText(finished_lead_ + finished_name_, Qt::ElideMiddle, room);
    bar->setToolTip(shown == finished_lead_ + finished_name_ ? QString()
                                                             : finished_lead_ + finished_name_);
    if (shown != bar->currentMessage())
        bar->showMessage(shown,
                         static_cast<int>(std::max<int64_t>(1, finished_until_.remainingTime())));
}

void MainWindow::advise() {
    if (busy())
        return;
    const JobSettings settings = read_job_settings();
    // The advice reads the data file again: one that went away since is not one that fits
    // nowhere.
    if (const char* message = data_read_message(probe_data_file(settings.data_path))) {
        show_message(kTitleError, message, MessageIcon::Error);
        return;
    }
    // The data is read and compressed and the image loaded again: off the GUI thread, with
    // the pages disabled so that current_image stays as it is meanwhile.
    advising_ = true;
    advice_cancelled_ = false;
    clear_readout();
    job_button_ = steganography_->advise_button;
    set_busy(true);
    set_status_text(kStatusAdvising);
    const std::string image_path = settings.image_path;
    const std::string data_path = settings.data_path;
    const bool strong = settings.strong;
    advice_task_.start([this, image_path, data_path, strong](const std::atomic<bool>&) {
        auto result = std::make_shared<AdviceResult>();
        const bool ok = calculate_advice(*result, state_, image_path, data_path, strong);
        QMetaObject::invokeMethod(
            this, [this, result, ok] { advice_calculated(*result, ok); }, Qt::QueuedConnection);
    });
}

void MainWindow::advice_calculated(const AdviceResult& result, bool ok) {
    advice_task_.stop();
    advising_ = false;
    set_busy(false);
    if (advice_cancelled_) {
        show_finished_status(QStringLiteral("Advice cancelled."), QString());
        return;
    }
    state_.advice = result;
    if (!ok || state_.advice.found == 0) {
        show_message(kTitleAdvice, advice_failure_message(state_), MessageIcon::Error);
        return;
    }
    advice_window_ = new AdviceWindow(*this, advice_picture_);
    advice_window_->set_rows(advice_rows(state_.advice, readable_size));
    advice_window_->show_centred();
    start_prediction();
}

void MainWindow::start_prediction() {
    stop_prediction();
    if (!state_.current_image)
        return;
    // A private copy: applying the advice replaces current_image while this may still run.
    std::shared_ptr<Image> carrier(copy_image(*state_.current_image).release());
    if (!carrier)
        return;
    advice_window_->set_prediction(QStringLiteral("Measuring the chance of being noticed..."));
    QPointer<AdviceWindow> window = advice_window_;
    const AdviceResult advice = state_.advice;
    const uint64_t seed = std::random_device{}();
    prediction_.start([this, carrier, window, advice, seed](const std::atomic<bool>& stop) {
        auto show = [this, window](const QString& text, const QString& tip) {
            QMetaObject::invokeMethod(
                this,
                [window, text, tip] {
                    if (window)
                        window->set_prediction(text, tip);
                },
                Qt::QueuedConnection);
        };
        analysis::AnalysisOptions options;
        options.progress = [&](int64_t done, int64_t total) {
            show(QStringLiteral("Measuring the chance of being noticed... %1%")
                     .arg(total > 0 ? done * 100 / total : 0),
                 QString());
            return !stop.load();
        };
        const auto report = predict_advised_verdict(*carrier, advice, seed, options);
        if (stop.load())
            return;
        if (!report) {
            show(QString(), QString());
            return;
        }
        show(QStringLiteral("Predicted ") +
                 QString::fromStdString(noticed_chance_text(*report)).replace(0, 1, u'c'),
             QString::fromStdString(
                 noticed_chance_tooltip(*report, "the advised setting, tried in memory")));
    });
}

void MainWindow::stop_prediction() {
    prediction_.stop();
}

void MainWindow::apply_advice() {
    const AdviceResult& advice = state_.advice;
    SteganographyPage& page = *steganography_;
    page.bits_box->setCurrentIndex(static_cast<int>(advice.bits_per_color) - 1);
    page.convert32_box->setChecked(advice.convert32 != 0);
    page.use_alpha_box->setChecked(advice.use_alpha != 0);
    encryption_->compress_box->setChecked(advice.compress != 0);
    apply_conversion();
    prepare_compressed_data();
    refresh_summary();
    close_advice();
}

void MainWindow::close_advice() {
    AdviceWindow* window = std::exchange(advice_window_, nullptr);
    if (window)
        window->close();
    stop_prediction();
}

void MainWindow::set_status_text(const std::string& text) {
    // A run is ready only once its measurement has ended too (job_finished).
    if (job_alive() && text == kStatusReady)
        return;
    status_text_->set_text(QString::fromUtf8(text));
    emit status_text_changed(status_text_->text());
}

void MainWindow::set_progress_bar(int64_t percent) {
    // A run's bar follows the run as a whole (poll_progress).
    if (job_alive())
        return;
    progress_bar_->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
}

void MainWindow::set_controls_enabled(bool enabled) {
    // A run enables the controls again only once it has ended, measurement included.
    if (enabled && job_alive())
        return;
    tabs_->setEnabled(enabled);
}

void MainWindow::show_message(const std::string& title, const std::string& text, MessageIcon icon) {
    if (state_.quit_requested)
        return;
    // A job's sentence gets the file it is about and what to do on a second line; the system's
    // reason, which the job gives on a line of its own after the sentence, follows on a third.
    const std::string output = file_name(text_of(steganography_->output_path_field));
    const size_t line_end = text.find('\n');
    const std::string sentence = text.substr(0, line_end);
    const std::string reason = line_end == std::string::npos ? "" : text.substr(line_end + 1);
    std::string shown = text;
    const auto with_step = [&](const std::string& step) {
        shown = sentence + "\r\n" + step + (reason.empty() ? "" : "\r\n" + reason);
    };
    if (sentence == kMessageNoSteganography) {
        with_step(kNoSteganographyHint);
    } else if (sentence == kMessageCannotOpenOutput) {
        with_step(output + ": check that its folder exists and that you may write there.");
    } else if (sentence == kMessageSaveFailed || sentence == kMessageWriteFailed) {
        with_step(output + ": check the free space on its disk, then try again.");
    }
    services_.messages->show(this, title, shown, icon);
}

void MainWindow::poll_progress() {
    if (job_alive())
        progress_bar_->setValue(runner_->progress_percent());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (job_alive())
        state_.abort_requested = 1;
    state_.quit_requested = 1;
    // The client area's corner: what setGeometry takes back, whatever frame the window
    // manager puts around it, so the window does not creep at each run.
    remembered_.set_window_position(geometry().topLeft());
    close_advice();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Placed when it first opens; later shows (after a minimize) keep where the user put it.
    if (placed_)
        return;
    placed_ = true;
    steganography_->image_path_field->setFocus(Qt::OtherFocusReason);
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame's margins, as far as the window manager has told them.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const auto fits = [&](const QRect& client) {
        return free.contains(client.marginsAdded(frame));
    };
    // Where the user last had it, when that is still inside a screen.
    if (const std::optional<QPoint> position = remembered_.window_position()) {
        const QRect client(*position, size());
        for (const QScreen* other : QGuiApplication::screens()) {
            if (other->availableGeometry().contains(client)) {
                setGeometry(client);
                return;
            }
        }
    }
    QRect client(QPoint(), size());
    client.moveCenter(free.center());
    // A tall window at a large font starts at the top of the free area, title bar included.
    if (!fits(client))
        client.moveTop(free.top() + frame.top());
    client.moveLeft(std::max(client.left(), free.left() + frame.left()));
    setGeometry(client);
}

bool MainWindow::wait_for_job(int timeout_ms) {
    return runner_->wait(timeout_ms);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusBar() &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // Once the bar has placed its fields anew.
        QTimer::singleShot(0, this, &MainWindow::fit_finished_status);
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                           key->modifiers() == Qt::NoModifier;
        if (enter) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                if (button->isEnabled())
                    button->animateClick();
                return true;
            }
            const SteganographyPage& page = *steganography_;
            const std::pair<QObject*, QPushButton*> fields[] = {
                {page.image_path_field, page.image_browse_button},
                {page.data_path_field, page.data_browse_button},
                {page.output_path_field, page.output_browse_button}};
            for (const auto& [field, browse] : fields) {
                if (watched == field) {
                    browse->animateClick();
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Taken as a copy: the file manager keeps its file.
    if (dropped_file(event->mimeData()) && !busy() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = dropped_file(event->mimeData());
    if (!file || busy() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const std::string path = to_local_path(*file);
    const bool image = is_picture_name(file->toStdString());
    // Handled after the drop returns, so a message box does not run inside the platform's
    // drag and drop loop.
    QTimer::singleShot(0, this, [this, path, image] {
        if (image) {
            open_image_path(path);
        } else {
            open_data_path(path);
        }
    });
}

}  // namespace corvane

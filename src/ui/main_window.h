// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: three tab pages (steganography_page.h, encryption_page.h, about_page.h) and
// a status bar with the status text, a Cancel button while a job runs, and a progress bar.
//
// The controls are the store of the options: each is found by its objectName (bits_box,
// encode_button, ...) and read back whenever a setting is needed; nothing mirrors them. The
// window carries the event handling: the Browse handlers, the enabling rules, the summary, the
// checks made before a job starts, and what a finished job shows. The logic behind each handler
// lives in the jobs library; the work runs on other threads through job_runner.h.
//
// The window can be resized: its smallest size is the layout at the desktop's font (no larger
// than the screen's free area, the pages scrolling when the screen is smaller), and the fields
// stretch with the width. It opens inside the screen's free area and reopens where it was.
//
// Threads: every method runs on the GUI thread. A job reaches the window only through
// WindowJobHost, which carries each call here.
#pragma once

#include <QDeadlineTimer>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <memory>
#include <optional>
#include <string>

#include "analysis/image_analysis.h"
#include "jobs/app_state.h"
#include "jobs/job_host.h"
#include "jobs/job_outcome.h"
#include "jobs/job_settings.h"
#include "ui/job_runner.h"
#include "ui/layout_scale.h"
#include "ui/remembered.h"
#include "ui/ui_services.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace corvane {

class AboutPage;
class AdviceWindow;
class ElidedLabel;
class EncryptionPage;
class SteganographyPage;

inline constexpr char kWindowTitle[] = "Corvane 64 Bit";
inline constexpr int kClientWidth = 450;
// 60 pixels taller than the original 390, for the cipher choice.
inline constexpr int kClientHeight = 450;
inline constexpr int kTabsHeight = 415;
// The status bar's share of the client height at the reference font.
inline constexpr int kStatusBarHeight = 30;
inline constexpr char kHomePageUrl[] = "https://github.com/corvane/corvane";
inline constexpr char kProductPageUrl[] = "https://github.com/corvane/corvane";

// Requester titles and filter lists ("description|pattern|" pairs).
inline constexpr char kImageRequesterTitle[] = "Select image file";
inline constexpr char kImageFilters[] =
    "Supported image files (*.png, *.jpg, *.jpeg, *.bmp, *.tiff, *.tga, *.ico)|"
    "*.png;*.jpg;*.jpeg;*.bmp;*.tiff;*.tga;*.ico|All files (*.*)|*.*|";
inline constexpr char kDataRequesterTitle[] = "Select data file";
inline constexpr char kDataFilters[] = "All files (*.*)|*.*|";
inline constexpr char kOutputRequesterTitle[] = "Select output file";
inline constexpr char kOutputFilters[] =
    "PNG Image (lossless, important) (*.png)|*.png|Bitmap, no compression (*.bmp)|*.bmp|"
    "All files (*.*)|*.*|";
// The output requester when no data file is chosen, so the output is what a decode writes.
inline constexpr char kDecodeOutputFilters[] =
    "All files (*.*)|*.*|PNG Image (lossless, important) (*.png)|*.png|"
    "Bitmap, no compression (*.bmp)|*.bmp|";
// Images at least this large are read off the GUI thread, with "Loading..." in the status.
inline constexpr int64_t kBackgroundLoadBytes = int64_t{1} << 20;

// The program's icon in every size it comes in.
QIcon program_icon();

// The output name as the requester's filter proposes it: a name without an extension gets the
// filter's (".png" for filter 0, ".bmp" for 1); any other name, or "All files", stays as it is.
// The name, never the filter, then decides the format.
std::string with_filter_extension(const std::string& path, int filter_index);

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Builds the window with every control in its initial state. The services must outlive the
    // window.
    MainWindow(AppState& state, const UiServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Fills the bits list and converts the strength list's items to "N bits" with value N.
    void fill_choice_lists();
    // The about page from the banner picture's PNG bytes.
    void load_about_page(const QByteArray& banner_png);
    // The picture shown in the advice window.
    void set_advice_picture(const QPixmap& picture) { advice_picture_ = picture; }

    // The settings as the controls hold them now; the key and IV texts wipe themselves.
    JobSettings read_job_settings() const;

    // Handlers, as the controls trigger them; public so that drag and drop, the advice window
    // and tests reach the same paths.
    void image_browse();
    void data_browse();
    void output_browse();
    void open_image_path(const std::string& path);
    void open_data_path(const std::string& path);
    void apply_conversion();
    void apply_encryption_rules(QObject* clicked);
    // Under Strong the Tavi controls are hidden and the bits and alpha options disabled.
    void apply_cipher_choice();
    void refresh_summary();
    void prepare_compressed_data();
    void start_job(JobKind kind);
    // Stops the running job (the Cancel button and Escape).
    void cancel_job();
    // Works the advice out off the GUI thread, then opens the advice window; Cancel and Escape
    // drop the calculation.
    void advise();
    // The banner's link: the product page in the browser, or its address in a message.
    void open_product_page();
    void apply_advice();
    void close_advice();

    bool job_alive() const { return runner_ && runner_->alive(); }
    // A job, an image load or the advice calculation is running: the pages are disabled.
    bool busy() const;
    // True while a large image is read on its own thread.
    bool loading() const;
    // After the event loop has ended: waits up to `timeout_ms` for a running job to stop,
    // serving its calls meanwhile. True when no job is left running (its thread is joined).
    bool wait_for_job(int timeout_ms);
    // Images from this size on are read off the GUI thread (kBackgroundLoadBytes; tests lower it).
    void set_background_load_bytes(int64_t bytes) { background_load_bytes_ = bytes; }

    // What a job asks of the window (through WindowJobHost), on the GUI thread. While a run is
    // alive, the progress bar follows the run and the controls stay disabled until it has
    // ended, its measurement included.
    void set_status_text(const std::string& text);
    void set_progress_bar(int64_t percent);
    void set_controls_enabled(bool enabled);
    // A modal message with one OK button; dropped once the window has been closed, so a job
    // that is being stopped cannot hold the shutdown up.
    void show_message(const std::string& title, const std::string& text, MessageIcon icon);

    AdviceWindow* advice_window() const { return advice_window_; }

  signals:
    void status_text_changed(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    class UiMessageSink;

    void build_status_bar();
    void connect_handlers();
    // Places the controls and sets the smallest size for the present font and screen.
    void apply_font_scale();
    // Places the controls for the room the window gives them.
    void fit_pages();
    int scroll_bar_width() const;
    void poll_progress();
    // The checks made before a job starts; false after telling the user why.
    bool output_ready(JobKind kind, const JobSettings& settings);
    void job_finished(const JobRun& run);
    void advice_calculated(const AdviceResult& result, bool ok);
    // The image a loader thread read, with what its file says of itself, taken over on the GUI
    // thread.
    void take_loaded_image(const std::string& path, ImagePtr image, StoredPicture stored,
                           const std::string& message);
    // The detectability readout under the summary, and its clearing.
    void show_readout(const analysis::AnalysisReport& report);
    void clear_readout();
    void show_finished_status(const QString& lead, const QString& name);
    void fit_finished_status();
    void start_prediction();
    void stop_prediction();
    // Enters or leaves the busy state of a job or the advice calculation: while busy, Cancel
    // shows and the pages are disabled; on leaving, the status says "Ready..." and the focus
    // goes back to the button that started the work (job_button_), or to the pages when that
    // button is disabled now.
    void set_busy(bool busy);

    AppState& state_;
    UiServices services_;
    Remembered remembered_;
    std::unique_ptr<UiMessageSink> sink_;
    std::unique_ptr<JobHost> host_;

    QScrollArea* scroll_ = nullptr;
    QWidget* canvas_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    SteganographyPage* steganography_ = nullptr;
    EncryptionPage* encryption_ = nullptr;
    AboutPage* about_ = nullptr;
    ElidedLabel* status_text_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QTimer* progress_poller_ = nullptr;

    LayoutScale scale_;
    QSize canvas_base_;  // the pages' room for the layout at the present font
    QSize layout_size_;  // the window's size for the layout at the present font
    QPushButton* job_button_ = nullptr;
    QString finished_lead_;  // the finished message before the file name
    QString finished_name_;
    QDeadlineTimer finished_until_{0};
    QPixmap advice_picture_;
    AdviceWindow* advice_window_ = nullptr;
    bool placed_ = false;
    bool loading_ = false;
    bool advising_ = false;
    bool advice_cancelled_ = false;
    int64_t background_load_bytes_ = kBackgroundLoadBytes;

    std::unique_ptr<JobRunner> runner_;
    BackgroundTask loader_;
    BackgroundTask prediction_;
    BackgroundTask advice_task_;
};

}  // namespace corvane

// corvane: the desktop program.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <cstdlib>

#include "jobs/app_state.h"
#include "ui/about_page.h"
#include "ui/main_window.h"
#include "ui/ui_services.h"

namespace {

QByteArray resource_bytes(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Corvane"));
    QApplication::setWindowIcon(program_icon());

    AppState state;
    DesktopFileDialogs dialogs;
    DesktopMessageBoxes messages;
    DesktopUrlOpener urls;
    MainWindow window(state, UiServices{&dialogs, &messages, &urls});
    window.set_advice_picture(QPixmap(QStringLiteral(":/corvane/advice.png")));
    window.fill_choice_lists();
    window.load_about_page(resource_bytes(QStringLiteral(":/corvane/banner.png")));
    if (auto* banner = window.findChild<QWidget*>(QStringLiteral("banner_image"))) {
        if (const auto hand = load_system_cursor(4))
            attach_cursor(banner, *hand);
    }
    window.show();
    application.exec();

    // The window has closed. A running job was asked to stop; give it a second, then end the
    // process without it: nothing it was writing has been renamed into place.
    if (!window.wait_for_job(1000))
        std::_Exit(0);
    return 0;
}

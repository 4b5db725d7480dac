// The desktop program: the main window on the built-in default, or, without a display, the
// same default run headless with its summary printed.
#include "cli/cli.h"
#include "regional/system_format.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/workspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QStringList>
#include <QLocale>

#include <clocale>
#include <cstdlib>
#include <iostream>

namespace {

bool hasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;  // the user chose a platform (offscreen included)
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

/// The window on the built-in default, until the user closes it.
int runWindow(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::cout << "No display found: running the default scenario (preset 3) headless.\n";
        const char* args[] = {"morvane-cli", "run", "--preset", "3", "--summary"};
        return morvane::finishCli(morvane::runCli(5, args, std::cout, std::cerr), std::cerr);
    }
    try {
        return runWindow(argc, argv);
    } catch (const std::exception& e) {
        // Whatever escapes the window ends as a message and a failure status, never as an abort.
        std::cerr << "morvane: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "morvane: an unexpected failure\n";
    }
    return morvane::kCliFailed;
}

namespace {

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt takes the numeric locale from the environment; numbers the program writes to files
    // (and libraries it calls) must use a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(morvane::kAppTitle);
    morvane::applyDarkStyle(app);

    morvane::QtDialogs dialogs;
    // The data outlives the window that shows it.
    morvane::Workspace workspace(morvane::regionalFormatOf(QLocale::system()));
    morvane::TFormMorvane window(workspace, dialogs);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
    if (args.contains(QStringLiteral("--exit-after-first-run")) || (shot > 0 && shot + 1 < args.size())) {
        // For measuring start-up and for pictures of the window: leave once the first run is drawn.
        const QString shotPath = shot > 0 ? args[shot + 1] : QString();
        QObject::connect(
            &window, &morvane::TFormMorvane::activated, &app,
            [&window, shotPath, args] {
                // "--tab CAPTION" brings another tab to the front for the picture.
                const qsizetype tab = args.indexOf(QStringLiteral("--tab"));
                if (tab > 0 && tab + 1 < args.size())
                    for (int i = 0; i < window.pages()->count(); ++i)
                        if (window.pages()->tabText(i) == args[tab + 1]) {
                            window.pages()->setTabVisible(i, true);  // as the View menu shows it
                            window.pages()->setCurrentIndex(i);
                        }
                const QPixmap image = window.grab();
                if (!shotPath.isEmpty() && !image.save(shotPath)) QCoreApplication::exit(1);
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }
    if (shot > 0) {
        // "--size WxH" gives the picture another size than the default 1400x860.
        QSize size(1400, 860);
        const qsizetype sizeArg = args.indexOf(QStringLiteral("--size"));
        if (sizeArg > 0 && sizeArg + 1 < args.size()) {
            const QStringList wh = args[sizeArg + 1].split(u'x');
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0) size = QSize(wh[0].toInt(), wh[1].toInt());
        }
        window.resize(size);
        window.show();
    } else {
        // Fitted to the screen, for a desktop whose window manager does not maximise.
        if (const QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
        window.showMaximized();
    }
    return app.exec();
}

}  // namespace

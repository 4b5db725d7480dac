// Takes the README's pictures of the fit workflow from the real window on the offscreen platform:
// a region's reported data chosen as the fit target, the search for the best fit, and the fitted
// scenario. Usage: workflow_pictures PROVIDER_CSV REGION FROM TO OUT_FOLDER
#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

#include "core/table.h"
#include "global/regions.h"
#include "regional/system_format.h"
#include "ui/fine_tune_page.h"
#include "ui/global_data.h"
#include "ui/global_page.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/style.h"
#include "ui/workspace.h"
#include "scripted_dialogs.h"

namespace {

using namespace morvane;

template <class Sender, class Signal>
void waitFor(Sender* sender, Signal signal) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(TFormMorvane& window, const QString& folder, const QString& name) {
    QCoreApplication::processEvents();
    const bool ok = window.grab().save(QDir(folder).filePath(name));
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: workflow_pictures PROVIDER_CSV REGION FROM TO OUT_FOLDER\n");
        return 2;
    }
    const QString region = QString::fromLocal8Bit(argv[2]);
    const QDate from = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
    const QDate to = QDate::fromString(QString::fromLatin1(argv[4]), Qt::ISODate);
    const QString folder = QString::fromLocal8Bit(argv[5]);
    applyDarkStyle(app);

    tools::ScriptedDialogs dialogs(true);
    Workspace workspace(RegionalFormat::c());
    TFormMorvane window(workspace, dialogs);
    window.resize(1400, 860);
    window.show();
    window.FormActivate();

    // 1. The region's reported data as the fit target.
    window.viewGlobalAction()->trigger();
    GlobalData& global = workspace.globalData();
    global.startImport(argv[1]);
    waitFor(window.globalPage(), &GlobalPage::importFinished);
    Table& regions = global.regions();
    for (int pos = 0; pos < regions.rowCount(); ++pos)
        if (QString::fromStdString(std::get<std::string>(regions.valueAt(pos, kRegRegion))) == region)
            regions.moveTo(pos);
    window.findChild<QDateEdit*>(QStringLiteral("dtFitFrom"))->setDate(from);
    window.findChild<QDateEdit*>(QStringLiteral("dtFitTo"))->setDate(to);
    if (!save(window, folder, QStringLiteral("fit-1-region.png"))) return 1;
    window.findChild<QAbstractButton*>(QStringLiteral("btnUseAsFitTarget"))->click();

    // 2. The grid over wider ranges of the R values, then the optimiser from its best rows.
    const std::pair<const char*, const char*> ranges[] = {
        {"edtR0s", "12"}, {"edtR0e", "30"}, {"edtR0f", "10"}, {"edtR1s", "8"},  {"edtR1e", "16"},
        {"edtR1f", "10"}, {"edtR2s", "5"},  {"edtR2e", "12"}, {"edtR2f", "10"},
    };
    for (const auto& [name, text] : ranges)
        window.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
    window.fineTunePage()->btnRunIterationsClick();
    if (workspace.searchRunning()) waitFor(&workspace, &Workspace::searchFinished);
    window.fineTunePage()->btnOptimiseClick();
    if (workspace.searchRunning()) waitFor(&workspace, &Workspace::searchFinished);
    if (!save(window, folder, QStringLiteral("fit-2-search.png"))) return 1;

    // 3. The best row applied and run, with the band of the best fits behind it.
    workspace.models().first();
    window.fineTunePage()->btnRunModelScenarioClick();
    window.findChild<QAbstractButton*>(QStringLiteral("chbxFitBand"))->click();
    if (!save(window, folder, QStringLiteral("fit-3-scenario.png"))) return 1;
    return dialogs.failed ? 1 : 0;
}

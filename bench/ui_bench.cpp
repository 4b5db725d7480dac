// Speed of the window: process start to the first finished run on screen, and a re-run or a
// preset change from the click to the redrawn chart. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "ui/dialogs.h"
#include "ui/global_chart.h"
#include "ui/global_data.h"
#include "ui/global_page.h"
#include "ui/main_window.h"
#include "ui/predict_page.h"
#include "ui/prediction_chart.h"
#include "ui/workspace.h"

namespace morvane {
namespace {

/// Dialogs that never block: the benchmarks do not ask anything.
class SilentDialogs : public QtDialogs {
public:
    void showError(QWidget*, const QString&, const QString& message) override { lastError = message; }
    QString lastError;
};

/// Starts the desktop program, which exits once preset 3's run is drawn; wall time per start.
void BM_StartToFirstRunOnScreen(benchmark::State& state) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/morvane");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(program, {QStringLiteral("--exit-after-first-run")});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the program did not start and finish its first run");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StartToFirstRunOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

struct Window {
    SilentDialogs dialogs;
    Workspace workspace{RegionalFormat::c()};
    TFormMorvane form{workspace, dialogs};
    Window() {
        form.resize(1280, 800);
        form.show();
        form.FormActivate();
        QCoreApplication::processEvents();
    }
    /// Renders the chart as the screen would.
    void draw() { benchmark::DoNotOptimize(form.findChild<QWidget*>(QStringLiteral("DBChart1"))->grab()); }
};

/// "Run Scenario": the run, the table, the summary and the redrawn chart.
void BM_RunToRedrawnChart(benchmark::State& state) {
    Window w;
    for (auto _ : state) {
        w.form.predictPage()->btnPredictClick();
        w.draw();
    }
    if (!w.dialogs.lastError.isEmpty()) state.SkipWithError(qPrintable(w.dialogs.lastError));
}
BENCHMARK(BM_RunToRedrawnChart)->Unit(benchmark::kMillisecond);

/// "Run Scenario" with eight runs pinned beside it and the events shown: the comparison grid and
/// the pinned lines follow every run.
void BM_RunToRedrawnChartWithEightPins(benchmark::State& state) {
    Window w;
    PredictPage& page = *w.form.predictPage();
    for (int k = 0; k < 8; ++k) page.btnPinClick();
    page.findChild<QCheckBox*>(QStringLiteral("chbxShowEvents"))->setChecked(true);
    for (auto _ : state) {
        page.btnPredictClick();
        w.draw();
    }
    if (!w.dialogs.lastError.isEmpty()) state.SkipWithError(qPrintable(w.dialogs.lastError));
}
BENCHMARK(BM_RunToRedrawnChartWithEightPins)->Unit(benchmark::kMillisecond);

/// Choosing a preset: every input written, the labels refreshed, the run and the redrawn chart.
void BM_PresetChangeToRedrawnChart(benchmark::State& state) {
    Window w;
    int preset = 1;
    for (auto _ : state) {
        w.form.predictPage()->choosePreset(preset);
        w.draw();
        preset = preset % 6 + 1;
    }
    if (!w.dialogs.lastError.isEmpty()) state.SkipWithError(qPrintable(w.dialogs.lastError));
}
BENCHMARK(BM_PresetChangeToRedrawnChart)->Unit(benchmark::kMillisecond);

/// Dialogs that answer every open-file question with the provider's 2021 sample.
class SampleDialogs : public SilentDialogs {
public:
    std::optional<QString> openFile(QWidget*, const FileDialogOptions&) override {
        const QByteArray path = qgetenv("MORVANE_OWID_SAMPLE");
        return path.isEmpty() ? QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/../../tests/data/owid-sample-2021.csv")
                              : QString::fromLocal8Bit(path);
    }
};

/// Choosing another region of the imported 2021 sample: the data table follows it to its latest
/// day and the chart is redrawn with that region's points. The sample file is MORVANE_OWID_SAMPLE.
void BM_SwitchRegionToRedrawnChart(benchmark::State& state) {
    SampleDialogs dialogs;
    Workspace workspace{RegionalFormat::c()};
    TFormMorvane form{workspace, dialogs};
    form.resize(1280, 800);
    form.show();
    form.FormActivate();
    form.viewGlobalAction()->trigger();
    GlobalPage* page = form.globalPage();
    QEventLoop loop;
    QObject::connect(page, &GlobalPage::importFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    page->btnOWIDImportClick();
    if (page->importRunning()) loop.exec();
    Table& regionTable = workspace.globalData().regions();
    const int regions = regionTable.rowCount();
    if (!dialogs.lastError.isEmpty() || regions < 2) {
        state.SkipWithError(dialogs.lastError.isEmpty() ? "the sample gave no regions"
                                                        : qPrintable(dialogs.lastError));
        return;
    }
    int region = 0;
    for (auto _ : state) {
        region = (region + 1) % regions;
        regionTable.moveTo(region);
        benchmark::DoNotOptimize(form.findChild<QWidget*>(QStringLiteral("DBChartOwid"))->grab());
    }
    state.counters["regions"] = regions;
}
BENCHMARK(BM_SwitchRegionToRedrawnChart)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

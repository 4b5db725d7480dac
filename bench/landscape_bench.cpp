// Speed of the fit landscape over a million recorded combinations: the cells computed from
// cdsModels and the heatmap drawn offscreen, together under a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>

#include "core/table.h"
#include "tuning/grid_search.h"
#include "tuning/landscape.h"
#include "ui/fit_landscape.h"

namespace morvane {
namespace {

/// cdsModels with 100 x 100 x 100 combinations of R0, R2 and UnknMult in loop order, in the
/// window's order (by the objective), with objectives spread over four decades.
Table& millionModels() {
    static Table cdsModels("cdsModels");
    if (cdsModels.isOpen()) return cdsModels;
    createModelsTable(cdsModels);
    cdsModels.setIndexFieldNames(modelField(ModelField::AvgPCVariance7DNewCases).name);
    Table::ViewSuspension quiet(cdsModels);
    uint64_t state = 12345;
    ModelRow row;
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 100; ++b)
            for (int c = 0; c < 100; ++c) {
                row.r0 = 2.0 + a / 100.0;
                row.r2 = 0.5 + b / 1000.0;
                row.unknownR0Multiplier = 1.0 + c / 100.0;
                state = state * 6364136223846793005u + 1442695040888963407u;
                row.avgPCVariance7DNewCases = 1.0 + static_cast<double>(state >> 40) / (1 << 24) * 10000;
                ++row.iteration;
                appendModelRow(cdsModels, row);
            }
    return cdsModels;
}

void BM_LandscapeComputeAndDraw(benchmark::State& state) {
    const Table& cdsModels = millionModels();
    if (cdsModels.rowCount() != 1000000) state.SkipWithError("the table does not hold a million rows");
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    int cells = 0;
    for (auto _ : state) {
        const Landscape l = computeLandscape(cdsModels, RangeParam::R0, RangeParam::R2);
        image.fill(Qt::black);
        QPainter painter(&image);
        paintLandscapeCells(l, painter, image.rect());
        painter.end();
        cells = l.cellCount();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = cells;
    state.counters["rows"] = cdsModels.rowCount();
}
BENCHMARK(BM_LandscapeComputeAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The whole landscape widget redrawn after the results change, offscreen.
void BM_LandscapeWidgetRedraw(benchmark::State& state) {
    const Table& cdsModels = millionModels();
    FitLandscape widget(cdsModels, RegionalFormat::c());
    widget.resize(560, 260);
    for (auto _ : state) {
        widget.refresh();
        QImage shot = widget.grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
    }
}
BENCHMARK(BM_LandscapeWidgetRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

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

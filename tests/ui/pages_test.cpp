// The "Model Diagram" and "Help" tabs: the picture, saving it, and the help texts.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "fake_dialogs.h"
#include "ui/help_page.h"
#include "ui/model_diagram_page.h"
#include "ui_driver.h"

namespace morvane {

using test::click;
using test::control;

// Each test builds a page against a FakeDialogs. The test queues in fileAnswers the answer the
// save prompt returns, then reads back from shown what the page asked for and in what kind of box,
// and from errors() any error text it reported.
class PagesTest : public QObject {
    Q_OBJECT

private:
    // An unopenable file gives an empty array, so a missing output fails the startsWith check at
    // the call site instead of stopping the test elsewhere.
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

private slots:
    // The save test expects every written file to decode at these same dimensions, so this pins
    // what "the full-size picture" means.
    void diagramResourceIsTheFullSizePicture() {
        const QImage picture(QStringLiteral(":/model_diagram.jpg"));
        QCOMPARE(picture.size(), QSize(1747, 1490));
        QVERIFY(!picture.isGrayscale());
    }

    // Only a lower-case or upper-case .png suffix gives PNG data. Every other suffix, .bmp
    // included, gives JPEG data. Each written file must also replace a larger one completely.
    void savingWritesPngForPngAndJpegOtherwiseAndReplacesTheFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Each case gives the name returned by the prompt, the format QImageReader must detect
        // from the bytes, and the leading bytes that format's files start with.
        const struct {
            const char* name;
            QByteArray format;
            QByteArray head;
        } cases[] = {
            {"diagram.png", "png", QByteArray("\x89PNG\r\n", 6)},
            {"diagram.PNG", "png", QByteArray("\x89PNG\r\n", 6)},
            {"diagram.jpg", "jpeg", QByteArray("\xFF\xD8\xFF", 3)},
            {"diagram.jpeg", "jpeg", QByteArray("\xFF\xD8\xFF", 3)},
            {"diagram.bmp", "jpeg", QByteArray("\xFF\xD8\xFF", 3)},
        };
        for (const auto& c : cases) {
            const QString path = dir.filePath(QString::fromLatin1(c.name));
            {
                QFile old(path);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write(QByteArray(6000000, 'x'));  // larger than the picture, so leftovers would show
            }
            // A fresh page and fake for each case keep shown to exactly this case's single prompt.
            FakeDialogs dialogs;
            ModelDiagramPage page(dialogs);
            dialogs.fileAnswers.push_back(path);
            click(&page, "btnSaveDiagram");

            QVERIFY(dialogs.errors().isEmpty());
            QCOMPARE(dialogs.shown.size(), std::size_t{1});
            // The prompt options are the same whatever name comes back, because they are asked for
            // before the answer is known.
            const FileDialogOptions& asked = dialogs.shown.front().file;
            QCOMPARE(dialogs.shown.front().kind, QStringLiteral("save"));
            QCOMPARE(asked.initialName, QStringLiteral("MorvaneModelDiagram.jpg"));
            QCOMPARE(asked.defaultSuffix, QStringLiteral("jpg"));
            QCOMPARE(asked.filter, QStringLiteral("JPEG Image File|*.jpg;*.jpeg|PNG Image File|*.png"));
            // qtFileFilter turns the pipe-separated name|pattern pairs into Qt's form: each
            // pattern list in brackets with spaces for semicolons, and entries joined by ";;".
            QCOMPARE(qtFileFilter(asked.filter), QStringLiteral("JPEG Image File (*.jpg *.jpeg);;PNG Image File (*.png)"));

            const QByteArray bytes = readAll(path);
            QVERIFY2(bytes.startsWith(c.head), c.name);
            QVERIFY(bytes.size() < 6000000);
            QImageReader reader(path);
            // Detecting from content rather than the suffix is what lets the .bmp case report
            // "jpeg".
            reader.setDecideFormatFromContent(true);
            QCOMPARE(reader.format(), c.format);
            const QImage written = reader.read();
            QCOMPARE(written.size(), QSize(1747, 1490));
        }
    }

    // A nullopt answer plays the part of the user cancelling. The prompt is still counted once, no
    // error box appears, and the empty temporary folder stays empty.
    void cancellingTheSaveWritesNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        dialogs.fileAnswers.push_back(std::nullopt);
        click(&page, "btnSaveDiagram");

        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        QVERIFY(dialogs.errors().isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // The parent folder does not exist, so the write must fail. The single error starts with the
    // fixed prefix and names the file, and no file is left at the path.
    void anUnwritablePathShowsTheErrorBox() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("no such folder/diagram.jpg"));
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        dialogs.fileAnswers.push_back(path);
        click(&page, "btnSaveDiagram");

        const QStringList errors = dialogs.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().startsWith(QStringLiteral("Unable to write to ")),
                 qPrintable(errors.front()));
        QVERIFY(errors.front().contains(QStringLiteral("diagram.jpg")));
        QVERIFY(!QFile::exists(path));
    }

    // The lines are compared whole, so spacing matters: "E = current infected persons " must keep
    // its trailing space.
    void notationExplainsTheSymbols() {
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        const auto* notation = control<QPlainTextEdit>(&page, "Memo3");
        const QStringList lines = notation->toPlainText().split(u'\n');
        for (const char* line :
             {"N = total initial population at risk.", "S = current susceptible persons",
              "E = current infected persons ", "I = current infectious persons not admitted",
              "New cases = the input to the infectious compartment = number Exposed / "
              "incubation period"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        // The notation text is read-only, unlike the help memos, which helpTextCanBeEditedOnScreen
        // shows take typing.
        QVERIFY(notation->isReadOnly());
    }

    void onlyTheSaveButtonIsOffered() {
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        page.show();
        // Visibility is only meaningful once the window is exposed, so the page is shown first.
        // The print button exists with its caption but stays hidden.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto* save = control<QPushButton>(&page, "btnSaveDiagram");
        const auto* print = control<QPushButton>(&page, "btnModelDiagram");
        QVERIFY(save->isVisible());
        QCOMPARE(save->text(), QStringLiteral("Save Diagram to File"));
        QVERIFY(!print->isVisible());
        QCOMPARE(print->text(), QStringLiteral("Print Model Diagram"));
    }

    void helpLabelsAndPages() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        QCOMPARE(control<QLabel>(&page, "Label75")->text(),
                 QStringLiteral("The actual reported data included in the tool is updated in "
                                "new versions of the tool which can be downloaded."));
        QVERIFY(control<QLabel>(&page, "Label74")->text().contains(QStringLiteral("R values")));
        QVERIFY(control<QLabel>(&page, "Label74")->text().contains(QStringLiteral("massive difference")));

        const auto* pages = control<QTabWidget>(&page, "pages");
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(0), QStringLiteral("Charting a Scenario"));
        QCOMPARE(pages->tabText(1), QStringLiteral("Fine tuning your model"));
        QCOMPARE(pages->tabText(2), QStringLiteral("Determining the R value"));
        QCOMPARE(pages->currentIndex(), 0);
        // Each memo must sit inside its own tab page, in the order of the tab captions.
        QVERIFY(pages->widget(0)->isAncestorOf(control(&page, "Memo2")));
        QVERIFY(pages->widget(1)->isAncestorOf(control(&page, "Memo4")));
        QVERIFY(pages->widget(2)->isAncestorOf(control(&page, "Memo5")));
    }

    void helpTextsComeFromTheResources() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        const QString charting = control<QPlainTextEdit>(&page, "Memo2")->toPlainText();
        QVERIFY(charting.contains(QStringLiteral("26 May 2020")));
        QVERIFY(charting.contains(QStringLiteral("Run Scenario")));
        QVERIFY(control<QPlainTextEdit>(&page, "Memo4")
                    ->toPlainText()
                    .contains(QStringLiteral("Each value is given a range which MUST be in integer form.")));
        QVERIFY(control<QPlainTextEdit>(&page, "Memo4")->toPlainText().contains(QStringLiteral("\"Optimise\"")));
        const QString rText = control<QPlainTextEdit>(&page, "Memo5")->toPlainText();
        QVERIFY(rText.contains(QStringLiteral("R0 = 1+(infectious period/doubling time)*ln2")));
        // Exactly three occurrences of the formula with two spaces after "=" and the Greek beta
        // must come through the resource loading intact.
        QCOMPARE(rText.count(QString::fromUtf8("R0 =  \u03B2 x infectious period")), 3);
        QVERIFY(rText.contains(QString::fromUtf8("number new cases = \u03B2SI / N")));
        QVERIFY(rText.contains(QStringLiteral("1 - (1/R0)")));
    }

    void helpTextCanBeEditedOnScreen() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* charting = control<QPlainTextEdit>(&page, "Memo2");
        // The cursor goes to the start and the memo takes focus so the typed keys land first. The
        // check then shows this memo accepts typing.
        charting->moveCursor(QTextCursor::Start);
        charting->setFocus();
        QTest::keyClicks(charting, QStringLiteral("Note: "));
        QVERIFY(charting->toPlainText().startsWith(QStringLiteral("Note: ")));
    }

    void theWebSiteButtonOpensItsAddress() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        // The button does not open anything itself. It records one "url" entry whose text must
        // parse as an http or https address.
        click(&page, "Button1");
        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        QCOMPARE(dialogs.shown.front().kind, QStringLiteral("url"));
        const QUrl url(dialogs.shown.front().text);
        QVERIFY(url.isValid());
        QVERIFY(url.scheme().startsWith(QStringLiteral("http")));
        // The caption must contain the address's host, so the text on the button and the address
        // it opens agree.
        QVERIFY2(control<QPushButton>(&page, "Button1")->text().contains(url.host()), qPrintable(url.host()));
    }
};

}  // namespace morvane

QTEST_MAIN(morvane::PagesTest)
#include "pages_test.moc"

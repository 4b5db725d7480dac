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

namespace morvane {

class PagesTest : public QObject {
    Q_OBJECT

private:
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

private slots:
    void diagramResourceIsTheFullSizePicture() {
        const QImage picture(QStringLiteral(":/model_diagram.jpg"));
        QCOMPARE(picture.size(), QSize(1747, 1490));
        QVERIFY(!picture.isGrayscale());
    }

    void savingWritesJpegWhateverTheExtensionAndReplacesTheFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("diagram.png"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(600000, 'x'));  // larger than the picture, so leftovers would show
        }
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        dialogs.fileAnswers.push_back(path);
        page.btnSaveDiagram->click();

        QVERIFY(dialogs.errors().isEmpty());
        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        const FileDialogOptions& asked = dialogs.shown.front().file;
        QCOMPARE(dialogs.shown.front().kind, QStringLiteral("save"));
        QCOMPARE(asked.initialName, QStringLiteral("MorvaneModelDiagram.jpg"));
        QCOMPARE(asked.defaultSuffix, QStringLiteral("jpg"));
        QCOMPARE(asked.filter, QStringLiteral("JPEG Image File (*.jpg)|*.jpg"));

        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)));
        QVERIFY(bytes.endsWith(QByteArray("\xFF\xD9", 2)));
        QVERIFY(bytes.size() < 600000);
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage written = reader.read();
        QCOMPARE(written.size(), QSize(1747, 1490));
    }

    void cancellingTheSaveWritesNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        dialogs.fileAnswers.push_back(std::nullopt);
        page.btnSaveDiagram->click();

        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        QVERIFY(dialogs.errors().isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void anUnwritablePathShowsTheErrorBox() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("no such folder/diagram.jpg"));
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        dialogs.fileAnswers.push_back(path);
        page.btnSaveDiagram->click();

        const QStringList errors = dialogs.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().startsWith(QStringLiteral("Unable to write to ")),
                 qPrintable(errors.front()));
        QVERIFY(errors.front().contains(QStringLiteral("diagram.jpg")));
        QVERIFY(!QFile::exists(path));
    }

    void notationExplainsTheSymbols() {
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        const QStringList lines = page.Memo3->toPlainText().split(u'\n');
        for (const char* line :
             {"N = total initial population at risk.", "S = current susceptible persons",
              "E = current infected persons ", "I = current infectious persons not admitted",
              "New cases = the input to the infectious compartment = number Exposed / "
              "incubation period"})
            QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
        QVERIFY(page.Memo3->isReadOnly());
    }

    void onlyTheSaveButtonIsOffered() {
        FakeDialogs dialogs;
        ModelDiagramPage page(dialogs);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.btnSaveDiagram->isVisible());
        QCOMPARE(page.btnSaveDiagram->text(), QStringLiteral("Save Diagram to File"));
        QVERIFY(!page.btnModelDiagram->isVisible());
        QCOMPARE(page.btnModelDiagram->text(), QStringLiteral("Print Model Diagram"));
    }

    void helpLabelsAndPages() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        QCOMPARE(page.Label75->text(),
                 QStringLiteral("The actual reported data included in the tool is updated in "
                                "new versions of the tool which can be downloaded."));
        QVERIFY(page.Label74->text().contains(QStringLiteral("R values")));
        QVERIFY(page.Label74->text().contains(QStringLiteral("massive difference")));

        QCOMPARE(page.pages->count(), 3);
        QCOMPARE(page.pages->tabText(0), QStringLiteral("Charting a Scenario"));
        QCOMPARE(page.pages->tabText(1), QStringLiteral("Fine tuning your model"));
        QCOMPARE(page.pages->tabText(2), QStringLiteral("Determining the R value"));
        QCOMPARE(page.pages->currentIndex(), 0);
        QVERIFY(page.pages->widget(0)->isAncestorOf(page.Memo2));
        QVERIFY(page.pages->widget(1)->isAncestorOf(page.Memo4));
        QVERIFY(page.pages->widget(2)->isAncestorOf(page.Memo5));
    }

    void helpTextsComeFromTheResources() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        QVERIFY(page.Memo2->toPlainText().contains(QStringLiteral("26 May 2020")));
        QVERIFY(page.Memo2->toPlainText().contains(QStringLiteral("Run Scenario")));
        QVERIFY(page.Memo4->toPlainText().contains(
            QStringLiteral("Each value is given a range which MUST be in integer form.")));
        const QString rText = page.Memo5->toPlainText();
        QVERIFY(rText.contains(QStringLiteral("R0 = 1+(infectious period/doubling time)*ln2")));
        QCOMPARE(rText.count(QString::fromUtf8("R0 =  \u03B2 x infectious period")), 3);
        QVERIFY(rText.contains(QString::fromUtf8("number new cases = \u03B2SI / N")));
        QVERIFY(rText.contains(QStringLiteral("1 - (1/R0)")));
    }

    void helpTextCanBeEditedOnScreen() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.Memo2->moveCursor(QTextCursor::Start);
        page.Memo2->setFocus();
        QTest::keyClicks(page.Memo2, QStringLiteral("Note: "));
        QVERIFY(page.Memo2->toPlainText().startsWith(QStringLiteral("Note: ")));
    }

    void theWebSiteButtonOpensItsAddress() {
        FakeDialogs dialogs;
        HelpPage page(dialogs);
        page.Button1->click();
        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        QCOMPARE(dialogs.shown.front().kind, QStringLiteral("url"));
        const QUrl url(dialogs.shown.front().text);
        QVERIFY(url.isValid());
        QVERIFY(url.scheme().startsWith(QStringLiteral("http")));
        QVERIFY2(page.Button1->text().contains(url.host()), qPrintable(url.host()));
    }
};

}  // namespace morvane

QTEST_MAIN(morvane::PagesTest)
#include "pages_test.moc"

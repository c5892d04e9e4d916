// The main window: layout, pages, caption and the Abort confirmation.
#include "BoxAnswerer.h"

#include "app/Image.h"
#include "app/Main.h"
#include "controls/SkinCheckListBox.h"
#include "controls/SkinGauge.h"
#include "controls/SkinWidgets.h"

#include <QtTest>

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // A freshly constructed form that has never been shown must already carry its caption and
    // software name, have the abort flag cleared and hold no rows in the build list.
    void captionAfterCreation() {
        TFormMain form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Quendrel [Demo Version]"));
        QCOMPARE(form.Software, QStringLiteral("Quendrel"));
        QVERIFY(!form.HTTP_DOWNLOAD_ABORT);
        QCOMPARE(form.SkinCheckListBox1->Count(), 0);
    }

    void frameIsFixedWithCloseBoxOnly() {
        TFormMain form;
        // Equal minimum and maximum sizes keep the frame at 517 by 312 with no resizing; the flag
        // checks then confirm that the close box is the only title-bar button left.
        QCOMPARE(form.size(), QSize(517, 312));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The icon is checked by rendering it at 32 by 32: a null pixmap there means no window
        // icon is set.
        QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
    }

    // Each row gives a child's object name, its geometry in the form's coordinates and the text it
    // must show; the text column is read only for buttons and labels.
    void controlsSitWhereTheLayoutPutsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Label1") << "Label1" << QRect(122, 24, 260, 33) << "Quendrel Downloader";
        QTest::newRow("Button1") << "Button1" << QRect(355, 263, 121, 34) << "Download And Install";
        QTest::newRow("list") << "SkinCheckListBox1" << QRect(32, 63, 444, 184) << "";
        QTest::newRow("check") << "SkinCheckBox1" << QRect(32, 271, 217, 17)
                               << "Ask to save at the end of the download";
        QTest::newRow("gauge") << "SkinGauge1" << QRect(24, 212, 393, 48) << "";
        QTest::newRow("Image1") << "Image1" << QRect(24, 10, 465, 172) << "";
        QTest::newRow("Abort") << "SkinBitBtn1" << QRect(419, 212, 75, 48) << "Abort";
    }

    void controlsSitWhereTheLayoutPutsThem() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        TFormMain form;
        // findChild searches every descendant by objectName, so each row depends on the control's
        // object name matching the name in the table.
        auto* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        if (name == QLatin1String("Label1")) {
            // The title label grows to its text when the typeface is wider than the original.
            QCOMPARE(widget->pos(), geometry.topLeft());
            QCOMPARE(widget->height(), geometry.height());
            QVERIFY(widget->width() >= geometry.width());
        } else {
            QCOMPARE(widget->geometry(), geometry);
        }
        // A control that is neither a button nor a label skips the caption check, so the empty
        // caption cells of such rows are never compared.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), caption);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), caption);
        }
    }

    void fontsFollowTheLayout() {
        TFormMain form;
        // pixelSize() returns -1 for a font given in points, so these checks also require the form
        // to set its fonts in pixels.
        QCOMPARE(form.font().pixelSize(), 11);
        QCOMPARE(form.Label1->font().pixelSize(), 27);
        QCOMPARE(form.SkinCheckListBox1->font().pixelSize(), 16);
        QCOMPARE(form.SkinGauge1->font().pixelSize(), 16);
        QCOMPARE(form.Label1->font().family(), form.SkinGauge1->font().family());
    }

    // SkinPanel2 holds the list page and SkinPanel1 the progress page; the form is shown first
    // because isVisible() stays false for every child of a hidden window.
    void exactlyOnePageIsVisibleAndFillsTheClientArea() {
        TFormMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto check = [&form](QWidget* shown, QWidget* hidden) {
            QVERIFY(shown->isVisible());
            QVERIFY(!hidden->isVisible());
            // The shown page must cover form.rect(), the whole client area in the form's own
            // coordinates.
            QCOMPARE(shown->geometry(), form.rect());
        };
        check(form.SkinPanel2, form.SkinPanel1);
        form.ShowProgressPage();
        check(form.SkinPanel1, form.SkinPanel2);
        form.ShowListPage();
        check(form.SkinPanel2, form.SkinPanel1);
        // The file name label on the progress page still shows its starting text, since no file
        // name has been set.
        QCOMPARE(form.SkinLabel1->text(), QStringLiteral("Info"));
    }

    // The answer is the text of the box button to press, with its ampersand mnemonic.
    void abortAsksAndSetsTheFlagOnlyOnYes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("flag");
        QTest::newRow("yes") << "&Yes" << true;
        QTest::newRow("no") << "&No" << false;
    }

    void abortAsksAndSetsTheFlagOnlyOnYes() {
        QFETCH(QString, answer);
        QFETCH(bool, flag);
        TFormMain form;
        form.show();
        // Abort sits on the progress page, so that page is shown before the click.
        form.ShowProgressPage();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The answerer is created before the click, because the checks that follow read what it
        // recorded of the one box the click opened.
        BoxAnswerer answerer(answer);
        QTest::mouseClick(form.SkinBitBtn1, Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), 1);
        const SeenBox& box = answerer.seen.constFirst();
        QCOMPARE(box.caption, QStringLiteral("Confirm"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to cancel the download?"));
        QCOMPARE(box.buttons, QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));
        // Yes is the default button, so Enter on the box confirms the abort.
        QCOMPARE(box.defaultButton, QStringLiteral("&Yes"));
        QCOMPARE(form.HTTP_DOWNLOAD_ABORT, flag);
    }

    void closingSetsTheCancelFlag() {
        TFormMain form;
        form.show();
        // close() returns true only when the close event was accepted; closing must also raise the
        // abort flag that a running download reads.
        QVERIFY(form.close());
        QVERIFY(form.HTTP_DOWNLOAD_ABORT);
        QVERIFY(form.WasClosed());
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"

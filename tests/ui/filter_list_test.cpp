// Requester filter lists in the program's notation, as Qt name filters.
#include "ui/filter_list.h"

#include <QTest>

#include "ui/main_window.h"

using namespace corvane;

class FilterListTest : public QObject {
    Q_OBJECT

  private slots:
    void name_filters_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("image requester")
            << QString::fromLatin1(kImageFilters)
            << QStringList{"Supported image files (*.png *.jpg *.jpeg *.bmp *.tiff *.tga *.ico)",
                           "All files (*)"};
        QTest::newRow("data requester")
            << QString::fromLatin1(kDataFilters) << QStringList{"All files (*)"};
        // The index of each entry is the filter index the save requester reports.
        QTest::newRow("output requester")
            << QString::fromLatin1(kOutputFilters)
            << QStringList{"PNG Image (lossless, important) (*.png)",
                           "Bitmap, no compression (*.bmp)", "All files (*)"};
        QTest::newRow("description without its masks")
            << "Pictures|*.png;*.gif|" << QStringList{"Pictures (*.png *.gif)"};
        QTest::newRow("unclosed element is ignored")
            << "Text (*.txt)|*.txt|Other" << QStringList{"Text (*.txt)"};
        QTest::newRow("description without pattern")
            << "Text (*.txt)|*.txt|Lonely|" << QStringList{"Text (*.txt)"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void name_filters() {
        QFETCH(QString, list);
        QFETCH(QStringList, filters);
        QCOMPARE(to_name_filters(list.toStdString()), filters);
    }

    void display_text_uses_plain_line_ends() {
        QCOMPARE(display_text("a\r\nb\r\n"), QStringLiteral("a\nb\n"));
    }
};

QTEST_MAIN(FilterListTest)
#include "filter_list_test.moc"

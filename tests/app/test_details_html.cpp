// The HTML of the signature details dialog: header cases, rows and their order, escaping.
#include <QtTest>

#include "verification/document_verdict.h"
#include "verification/signature_details_html.h"

using pades_core::SignatureInfo;

namespace {

// The closing note under signatures that were not verified; it wraps (no nowrap class).
const QString kNote =
    "<p style='color:#7A5A5A;margin-top:14px'>Napomena: ovo je prikaz sadržaja potpisa.</p>";
const QString kFixedTsaRow =
    "<tr><td class='k'>Vremenski žig (TSA)</td><td>nema &mdash; vrijeme je sa računara "
    "potpisnika (nivo B-B)</td></tr>";
const QString kSep = "<tr><td colspan='2'><hr></td></tr>";

QString body_of(const QString& html) {
  const qsizetype end = html.indexOf("</style>");
  return html.mid(end + 8);
}

}  // namespace

class DetailsHtmlTest : public QObject {
  Q_OBJECT

 private slots:
  void starts_with_the_style_element() {
    const QString html = signature_details_html(std::nullopt, std::nullopt);
    QVERIFY(
        html.startsWith("<style>body{font-family:'Segoe UI',sans-serif;font-size:9.5pt;"
                        "color:#3A2A2A}h3{color:#8A2A2A;margin:14px 0 4px 0}"));
    QVERIFY(!html.contains("Napomena"));
  }

  void header_cases_data() {
    QTest::addColumn<bool>("has_path");
    QTest::addColumn<int>("signatures");  // -1 = unreadable
    QTest::addColumn<QString>("expected_body");
    QTest::newRow("no document")
        << false << -1
        << QString(
               "<p class='k'>Nije otvoren nijedan PDF &mdash; dolje možete podesiti šta će "
               "pisati u pečatu.</p>");
    QTest::newRow("unreadable")
        << true << -1
        << QString(
               "<p><b>a&amp;b.pdf</b><br><span class='k'>Ne mogu pročitati podatke o "
               "potpisima iz ovog dokumenta.</span></p>");
    QTest::newRow("unsigned")
        << true << 0
        << QString(
               "<p><b>a&amp;b.pdf</b><br><span class='k'>Dokument nije elektronski "
               "potpisan.</span></p>");
  }
  void header_cases() {
    QFETCH(bool, has_path);
    QFETCH(int, signatures);
    QFETCH(QString, expected_body);
    std::optional<QString> path;
    if (has_path) path = QString("/tmp/x/a&b.pdf");
    std::optional<std::vector<SignatureInfo>> sigs;
    if (signatures >= 0) sigs = std::vector<SignatureInfo>(static_cast<size_t>(signatures));
    QCOMPARE(body_of(signature_details_html(path, sigs)), expected_body);
  }

  void default_record_shows_fixed_rows_only() {
    const QString html =
        signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{SignatureInfo{}});
    const QString expected = QString(
                                 "<p><b>d.pdf</b><br><span class='k'>Sadrži: 1 potpis</span></p>"
                                 "<h3><a name='zapis-0'></a>Potpis 1</h3><table>") +
                             kSep +
                             "<tr><td class='k'>Vrijeme potpisa</td><td>(nije navedeno)</td></tr>" +
                             kFixedTsaRow + kSep + "</table>" + kNote;
    QCOMPARE(body_of(html), expected);
  }

  void full_record_rows_in_order() {
    SignatureInfo s;
    s.field = "Potpis1";
    s.signer = "Đorđe Šćepanović";
    s.when = "05.03.2024. 14:07:09";
    s.when_zone = "UTC+01:00";
    s.signer_full = {{"common_name", "Đorđe Šćepanović"},
                     {"country_name", "ME"},
                     {"organization_name", "Firma"},
                     {"serial_number", "1234567890123"}};
    s.issuer = "Test CA";
    s.serial = "AB12";
    s.valid_from = "01.01.2024. 00:00:00";
    s.valid_to = "31.12.2027. 23:59:59";
    s.algo = "RSA";
    s.subfilter = "ETSI.CAdES.detached";
    s.has_timestamp = true;
    s.ts_time = "05.03.2024. 13:07:10";
    s.reason = "Saglasan";
    s.location = "Podgorica";
    s.contact = "a@b.me";
    s.covers_whole_doc = true;
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    const QStringList labels = {"Vlasnik (CN)",
                                "Organizacija",
                                "Država",
                                "Serijski br. u imenu",
                                "Izdavač certifikata",
                                "Serijski broj cert.",
                                "Certifikat važi",
                                "Ključ",
                                "<hr>",
                                "Vrijeme potpisa",
                                "Vremenski žig (TSA)",
                                "Razlog",
                                "Lokacija",
                                "Kontakt",
                                "<hr>",
                                "Polje potpisa",
                                "Format",
                                "Obuhvat"};
    qsizetype at = 0;
    for (const QString& label : labels) {
      const qsizetype next = html.indexOf(label, at);
      QVERIFY2(next > at, qPrintable("out of order or missing: " + label));
      at = next;
    }
    QVERIFY(html.contains("<td>od 01.01.2024. 00:00:00  do  31.12.2027. 23:59:59</td>"));
    // Both times name their zone: the signer's clock and the time-stamp's UTC.
    QVERIFY(html.contains("<td>05.03.2024. 14:07:09 (UTC+01:00)</td>"));
    QVERIFY(html.contains("<td>05.03.2024. 13:07:10 (UTC)</td>"));
    QVERIFY(html.contains("<td>potpis pokriva cijeli dokument (te revizije)</td>"));
    QVERIFY(!html.contains("nema &mdash;"));
  }

  void partial_values() {
    SignatureInfo s;
    s.valid_to = "31.12.2027. 23:59:59";
    s.has_timestamp = true;
    s.covers_whole_doc = false;
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    QVERIFY(html.contains("<td>od   do  31.12.2027. 23:59:59</td>"));
    QVERIFY(html.contains("<td>da (kvalifikovano vrijeme)</td>"));
    QVERIFY(html.contains("<td>PAŽNJA: potpis ne pokriva cijeli dokument</td>"));
  }

  void two_signatures_numbered_in_order() {
    SignatureInfo a, b;
    a.signer = "Prvi";
    b.signer = "Drugi";
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{a, b});
    QVERIFY(html.contains("Sadrži: 2 potpisa"));
    QVERIFY(html.indexOf("<h3><a name='zapis-0'></a>Potpis 1</h3>") < html.indexOf("Prvi"));
    QVERIFY(html.indexOf("Prvi") < html.indexOf("<h3><a name='zapis-1'></a>Potpis 2</h3>"));
    QVERIFY(html.indexOf("<h3><a name='zapis-1'></a>Potpis 2</h3>") < html.indexOf("Drugi"));
  }

  // A verified signature opens with its headline in colour and the explanation; the checks
  // follow the display rows, and the note says what was checked.
  void verdict_headline_data() {
    QTest::addColumn<QString>("indication");  // with its sub-indication after a slash
    QTest::addColumn<bool>("intact");
    QTest::addColumn<QString>("modification");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("colour");
    QTest::newRow("passed") << "TOTAL-PASSED" << true << "allowed"
                            << "Potpis je ispravan"
                            << "#1E7B34";
    QTest::newRow("changed after signing") << "TOTAL-FAILED" << true << "disallowed"
                                           << "PAŽNJA: dokument je izmijenjen nakon potpisivanja"
                                           << "#C25400";
    QTest::newRow("hash failure") << "TOTAL-FAILED" << false << "none"
                                  << "Potpis nije ispravan"
                                  << "#B3001B";
    QTest::newRow("no chain") << "INDETERMINATE/NO_CERTIFICATE_CHAIN_FOUND" << true << "none"
                              << "Identitet potpisnika nije moguće potvrditi"
                              << "#9A6200";
    QTest::newRow("revocation unknown") << "INDETERMINATE/TRY_LATER" << true << "none"
                                        << "Potpis je ispravan, ali opoziv certifikata nije "
                                           "provjeren"
                                        << "#9A6200";
  }
  void verdict_headline() {
    QFETCH(QString, indication);
    QFETCH(bool, intact);
    QFETCH(QString, modification);
    QFETCH(QString, headline);
    QFETCH(QString, colour);
    SignatureInfo s;
    s.signer = "Ana";
    s.indication = indication.section('/', 0, 0).toStdString();
    s.sub_indication = indication.section('/', 1).toStdString();
    s.intact = intact;
    s.signature_valid = true;
    s.modification = modification.toStdString();
    s.explanation = "Objašnjenje <s> savjetom.";
    s.has_timestamp = true;
    s.timestamp_valid = false;
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    const QString head =
        "<h3><a name='zapis-0'></a>Potpis 1</h3><table><tr><td colspan='2' style='color:" + colour +
        ";padding-bottom:6px'><b>" + headline + "</b><br>Objašnjenje &lt;s&gt; savjetom.</td></tr>";
    QVERIFY2(html.contains(head), qPrintable(html));
    QVERIFY(html.indexOf(head) < html.indexOf("Vlasnik (CN)"));
    QVERIFY(html.contains("<td>PAŽNJA: vremenski žig nije ispravan</td>"));
    QVERIFY(html.indexOf("Obuhvat") < 0 || html.indexOf("Obuhvat") < html.indexOf("Integritet"));
    QVERIFY(html.indexOf("Polje potpisa") < 0);
    for (const char* label :
         {"Ocjena", "Integritet", "Vrijednost potpisa", "Izmjene nakon potpisivanja",
          "Lanac certifikata", "Opoziv certifikata"})
      QVERIFY2(html.contains(QString("<td class='k'>") + label + "</td>"), label);
    // The verdict in words first; the codes only after them, smaller.
    const QString codes = indication.replace('/', " / ");
    const QString verdict_row = "<tr><td class='k'>Ocjena</td><td>" + headline +
                                "<br><small style='color:#7A5A5A'>" + codes + "</small></td></tr>";
    QVERIFY2(html.contains(verdict_row), qPrintable(html));
    QVERIFY(html.contains(intact ? "<td>potpisani sadržaj nije mijenjan</td>"
                                 : "<td>PAŽNJA: potpisani sadržaj je izmijenjen</td>"));
    QVERIFY(html.contains("Napomena: provjereni su integritet potpisanog sadržaja"));
    QVERIFY(!html.contains(kNote));
  }

  // What the byte ranges cover and whether the signed bytes are intact are two rows, each
  // from its own fact.
  void coverage_and_integrity_rows_data() {
    QTest::addColumn<QString>("coverage");
    QTest::addColumn<bool>("intact");
    QTest::addColumn<QString>("obuhvat");
    QTest::addColumn<QString>("integritet");
    QTest::newRow("tampered, ranges over the whole file")
        << "entire_file" << false << "potpis pokriva cijeli dokument (te revizije)"
        << "PAŽNJA: potpisani sadržaj je izmijenjen";
    QTest::newRow("whole revision, intact")
        << "entire_revision" << true << "potpis pokriva cijeli dokument (te revizije)"
        << "potpisani sadržaj nije mijenjan";
    QTest::newRow("gap in the ranges, intact")
        << "unclear" << true << "PAŽNJA: potpis ne pokriva cijeli dokument"
        << "potpisani sadržaj nije mijenjan";
    QTest::newRow("tail unsigned, intact")
        << "partial" << true << "PAŽNJA: potpis ne pokriva cijeli dokument"
        << "potpisani sadržaj nije mijenjan";
  }
  void coverage_and_integrity_rows() {
    QFETCH(QString, coverage);
    QFETCH(bool, intact);
    QFETCH(QString, obuhvat);
    QFETCH(QString, integritet);
    SignatureInfo s;
    s.indication = "TOTAL-FAILED";
    s.coverage = coverage.toStdString();
    s.intact = intact;
    s.covers_whole_doc = false;  // whole and intact: never both here
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    QVERIFY2(html.contains("<tr><td class='k'>Obuhvat</td><td>" + obuhvat + "</td></tr>"),
             qPrintable(html));
    QVERIFY2(html.contains("<tr><td class='k'>Integritet</td><td>" + integritet + "</td></tr>"),
             qPrintable(html));
  }

  // The first disallowed change and the reason a time-stamp was set aside are shown in words.
  void disallowed_change_and_time_stamp_reason_are_named() {
    SignatureInfo s;
    s.indication = "TOTAL-FAILED";
    s.modification = "disallowed";
    s.modification_detail = "izmijenjen je sadržaj stranice (objekat 4 0)";
    s.has_timestamp = true;
    s.timestamp_valid = false;
    s.timestamp_detail = "vremenski žig ne pripada ovom potpisu";
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    const QString changes = "<tr><td class='k'>Izmjene nakon potpisivanja</td><td>NEDOZVOLJENE";
    const QString first =
        "<tr><td class='k'>Nedozvoljena izmjena</td><td>izmijenjen je sadržaj stranice "
        "(objekat 4 0)</td></tr>";
    QVERIFY2(html.contains(first), qPrintable(html));
    QVERIFY(html.indexOf(changes) >= 0 && html.indexOf(changes) < html.indexOf(first));
    QVERIFY2(html.contains("<td>PAŽNJA: vremenski žig nije ispravan — vremenski žig ne pripada "
                           "ovom potpisu</td>"),
             qPrintable(html));
    // Without a disallowed change there is no such row.
    s.modification = "allowed";
    s.modification_detail.clear();
    QVERIFY(!signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s})
                 .contains("Nedozvoljena izmjena"));
  }

  void values_are_escaped_labels_are_not() {
    SignatureInfo s;
    s.signer = "<b>Ana & \"Co\"</b>";
    const QString html = signature_details_html(QString("d.pdf"), std::vector<SignatureInfo>{s});
    QVERIFY(html.contains("<td>&lt;b&gt;Ana &amp; \"Co\"&lt;/b&gt;</td>"));
    QCOMPARE(esc("&lt;"), QString("&amp;lt;"));
    QCOMPARE(esc("a\"'b"), QString("a\"'b"));
  }

  // The bar above the page counts a B-LTA document's time-stamp as what it is.
  void document_verdict_counts_time_stamps_apart() {
    std::vector<SignatureInfo> records(2);
    records[0].subfilter = "ETSI.CAdES.detached";
    records[1].facts.document_timestamp = true;
    for (auto& info : records) info.indication = "TOTAL-PASSED";
    QCOMPARE(document_verdict(records).text,
             QString("Dokument je potpisan i sve je ispravno: 1 potpis i 1 vremenski žig "
                     "dokumenta"));
    records[1].indication = "TOTAL-FAILED";
    records[1].sub_indication = "HASH_FAILURE";
    QVERIFY2(document_verdict(records).text.startsWith(
                 "PAŽNJA: 1 od 2 (1 potpis i 1 vremenski žig dokumenta) nije ispravno — "),
             qPrintable(document_verdict(records).text));
  }
};

QTEST_GUILESS_MAIN(DetailsHtmlTest)
#include "test_details_html.moc"

// Settings and TSA history: the first start, a round trip through the store, every restore
// rule (empty "lib", missing "location", "level" as digits, letters or out of range, values
// of unexpected types, the history as one text), the history's cap, trimming and order, the
// case-insensitive completer, the stamp items, the network budget, and secrets that never reach
// the store.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include "base/log.h"
#include "support/fake_dialogs.h"
#include "support/isolated_env.h"
#include "window/mendrel.h"

namespace {

const QString kSafeNet = "SafeNet Authentication Client (CoreIT / Pošta CG)";
const QString kScInterface = "SCInterface middleware (MUP — lična karta)";
const QString kManual = "Drugo / ručno (Browse...)";
const QString kSafeNetPath = "C:\\Windows\\System32\\eTPKCS11.dll";

const QStringList kTenKeys{"preset",  "lib",   "tsa",     "reason", "location",
                           "contact", "level", "p12mode", "p12",    "tsa_history"};

// Replaces the store with these values (nothing else in it).
void store(const QVariantMap& values) {
  QSettings s("Velmora", "Velmora");
  s.clear();
  for (auto it = values.begin(); it != values.end(); ++it) s.setValue(it.key(), it.value());
  s.sync();
}

std::unique_ptr<Mendrel> window() {
  return std::make_unique<Mendrel>(std::make_unique<FakeDialogs>());
}

// Everything the settings store holds, as it lies on disk: the INI file, or on Windows, where
// the store is the registry, every key with its value.
QByteArray store_file_bytes() {
  QSettings settings("Velmora", "Velmora");
  QFile f(settings.fileName());
  if (f.open(QIODevice::ReadOnly)) return f.readAll();
  if (settings.format() != QSettings::NativeFormat) return {};
  QByteArray out;
  for (const QString& key : settings.allKeys()) {
    const QVariant value = settings.value(key);
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join('\n')
                                                                  : value.toString();
    out += key.toUtf8() + '=' + text.toUtf8() + '\n';
  }
  return out;
}

QByteArray log_bytes() {
  QFile f(LOG_FILE());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList completions(QCompleter* completer, const QString& prefix) {
  completer->setCompletionPrefix(prefix);
  QStringList out;
  for (int i = 0; completer->setCurrentRow(i); ++i) out << completer->currentCompletion();
  return out;
}

}  // namespace

class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void first_start_restores_nothing_and_close_writes_ten_keys() {
    store({});
    auto w = window();
    QCOMPARE(w->cmb_preset->currentText(), kSafeNet);
    QCOMPARE(w->ed_lib->text(), kSafeNetPath);
    QCOMPARE(w->ed_tsa->text(), QString());
    QVERIFY(w->_tsa_history.isEmpty());
    QVERIFY(!w->_load_settings());
    QVERIFY(QSettings("Velmora", "Velmora").allKeys().isEmpty());

    w->close();
    QSettings s("Velmora", "Velmora");
    QStringList keys = s.allKeys();
    keys.sort();
    QStringList expected = kTenKeys;
    expected.sort();
    QCOMPARE(keys, expected);
    QCOMPARE(s.value("preset").toString(), kSafeNet);
    QCOMPARE(s.value("level").toInt(), w->cmb_level->currentIndex());
  }

  void round_trip() {
    store({});
    {
      auto w = window();
      w->cmb_preset->setCurrentText(kScInterface);
      w->ed_lib->setText("  /opt/card/libcard.so ");
      w->ed_tsa->setText(" http://tsa.example/ts ");
      w->ed_reason->setText("Odobreno, potpisano");
      w->ed_location->setText("Nikšić");
      w->ed_contact->setText("marko@example.me");
      w->cmb_level->setCurrentIndex(3);
      w->rb_p12->setChecked(true);
      w->ed_p12->setText("/home/marko/ključ.p12");
      w->ed_pin->setText("pin-735-tajna");
      w->ed_p12_pass->setText("lozinka-913-tajna");
      w->_remember_tsa("http://b.example");
      w->_remember_tsa("http://a.example");
      w->close();
    }
    const QByteArray bytes = store_file_bytes();
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.contains("pin-735-tajna"), "the PIN is never stored");
    QVERIFY2(!bytes.contains("lozinka-913-tajna"), "the PKCS#12 password is never stored");
    QVERIFY(!log_bytes().contains("pin-735-tajna"));
    QVERIFY(!log_bytes().contains("lozinka-913-tajna"));

    auto w = window();
    QCOMPARE(w->cmb_preset->currentText(), kScInterface);
    QCOMPARE(w->ed_lib->text(), QString("  /opt/card/libcard.so "));  // stored as it stood
    QCOMPARE(w->ed_tsa->text(), QString(" http://tsa.example/ts "));
    QCOMPARE(w->ed_reason->text(), QString("Odobreno, potpisano"));
    QCOMPARE(w->ed_location->text(), QString("Nikšić"));
    QCOMPARE(w->ed_contact->text(), QString("marko@example.me"));
    QCOMPARE(w->cmb_level->currentIndex(), 3);
    QVERIFY(w->rb_p12->isChecked());
    QVERIFY(w->box_p11->isHidden());
    QVERIFY(!w->box_p12->isHidden());
    QCOMPARE(w->ed_p12->text(), QString("/home/marko/ključ.p12"));
    QCOMPARE(w->_tsa_history, QStringList({"http://a.example", "http://b.example"}));
    QCOMPARE(w->ed_pin->text(), QString());
    QCOMPARE(w->ed_p12_pass->text(), QString());
    QVERIFY(!w->log->toPlainText().contains("Auto-detekcija"));
  }

  void restore_of_library_and_preset_data() {
    QTest::addColumn<QVariant>("preset");
    QTest::addColumn<QVariant>("lib");
    QTest::addColumn<QString>("shown_preset");
    QTest::addColumn<QString>("shown_lib");
    QTest::newRow("empty lib keeps the preset's path")
        << QVariant(kSafeNet) << QVariant("") << kSafeNet << kSafeNetPath;
    QTest::newRow("stored lib wins over the manual preset")
        << QVariant(kManual) << QVariant("/usr/lib/x.so") << kManual << "/usr/lib/x.so";
    QTest::newRow("stored lib wins over SCInterface")
        << QVariant(kScInterface) << QVariant("/usr/lib/y.so") << kScInterface << "/usr/lib/y.so";
    QTest::newRow("manual preset without lib")
        << QVariant(kManual) << QVariant() << kManual << QString();
    QTest::newRow("unknown preset keeps the first")
        << QVariant("Nepoznat") << QVariant() << kSafeNet << kSafeNetPath;
    QTest::newRow("preset in another case is unknown")
        << QVariant(kManual.toUpper()) << QVariant() << kSafeNet << kSafeNetPath;
    QTest::newRow("preset as a list")
        << QVariant(QStringList{"a", "b"}) << QVariant("/z.so") << kSafeNet << "/z.so";
  }
  void restore_of_library_and_preset() {
    QFETCH(QVariant, preset);
    QFETCH(QVariant, lib);
    QFETCH(QString, shown_preset);
    QFETCH(QString, shown_lib);
    QVariantMap values{{"preset", preset}};
    if (lib.isValid()) values["lib"] = lib;
    store(values);
    auto w = window();
    QCOMPARE(w->cmb_preset->currentText(), shown_preset);
    QCOMPARE(w->ed_lib->text(), shown_lib);
  }

  void location_only_when_stored() {
    store({});
    auto w = window();
    w->ed_location->setText("Podgorica");
    w->ed_tsa->setText("before");
    store({{"preset", kSafeNet}});
    QVERIFY(w->_load_settings());
    QCOMPARE(w->ed_location->text(), QString("Podgorica"));  // key missing: kept
    QCOMPARE(w->ed_tsa->text(), QString());                  // key missing: emptied
    store({{"preset", kSafeNet}, {"location", ""}});
    QVERIFY(w->_load_settings());
    QCOMPARE(w->ed_location->text(), QString());  // present but empty: emptied
  }

  void level_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("expected");
    QTest::newRow("absent gives 0") << QVariant() << 2 << 0;
    QTest::newRow("integer") << QVariant(3) << 1 << 3;
    QTest::newRow("digits") << QVariant("2") << 1 << 2;
    QTest::newRow("letters are ignored") << QVariant("dva") << 3 << 3;
    QTest::newRow("empty text is ignored") << QVariant("") << 2 << 2;
    QTest::newRow("above the range gives B-T") << QVariant(7) << 0 << 1;
    QTest::newRow("negative gives B-T") << QVariant("-1") << 3 << 1;
    QTest::newRow("a list is ignored") << QVariant(QStringList{"1", "2"}) << 2 << 2;
  }
  void level() {
    QFETCH(QVariant, stored);
    QFETCH(int, before);
    QFETCH(int, expected);
    store({});
    auto w = window();
    w->cmb_level->setCurrentIndex(before);
    QVariantMap values{{"preset", kSafeNet}};
    if (stored.isValid()) values["level"] = stored;
    store(values);
    QVERIFY(w->_load_settings());
    QCOMPARE(w->cmb_level->currentIndex(), expected);
  }

  void p12mode_false_keeps_the_radio_buttons() {
    store({});
    auto w = window();
    w->rb_p12->setChecked(true);
    store({{"preset", kSafeNet}, {"p12mode", false}});
    QVERIFY(w->_load_settings());
    QVERIFY(w->rb_p12->isChecked());
    QVERIFY(w->box_p11->isHidden());
    store({{"preset", kSafeNet}});
    auto fresh = window();
    QVERIFY(fresh->rb_p11->isChecked());
    QVERIFY(!fresh->box_p11->isHidden());
  }

  void values_of_unexpected_types_never_stop_the_start() {
    store({{"preset", QStringList{"x", "y"}},
           {"lib", QVariantMap{{"a", 1}}},
           {"tsa", QStringList{"http://a", "http://b"}},
           {"reason", QVariantList{1, 2}},
           {"location", QRect(1, 2, 3, 4)},
           {"contact", 42},
           {"level", QSize(3, 4)},
           {"p12mode", QStringList{"true", "false"}},
           {"p12", QByteArray("\x01\x02")},
           {"tsa_history", QVariantMap{{"k", "v"}}},
           {"stamp_fields", QVariantMap{{"k", "v"}}}});
    auto w = window();
    QCOMPARE(w->cmb_preset->currentText(), kSafeNet);
    QCOMPARE(w->ed_lib->text(), kSafeNetPath);
    QVERIFY(w->cmb_level->currentIndex() >= 0 && w->cmb_level->currentIndex() <= 3);
    QCOMPARE(w->ed_contact->text(), QString("42"));
    QCOMPARE(w->_tsa_history, QStringList());
    QCOMPARE(w->stamp_fields(), QStringList({"signer", "date"}));
  }

  void history_as_stored_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one text") << QVariant("http://one") << QStringList{"http://one"};
    QTest::newRow("list of one") << QVariant(QStringList{"http://one"})
                                 << QStringList{"http://one"};
    QTest::newRow("empty text") << QVariant("") << QStringList{};
    QTest::newRow("empty list") << QVariant(QStringList{}) << QStringList{};
    QTest::newRow("absent") << QVariant() << QStringList{};
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QString(" http://t%1 ").arg(i);
    QTest::newRow("taken as stored") << QVariant(ten) << ten;
  }
  void history_as_stored() {
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);
    QVariantMap values{{"preset", kSafeNet}};
    if (stored.isValid()) values["tsa_history"] = stored;
    store(values);
    auto w = window();
    QCOMPARE(w->_tsa_history, expected);
    QCOMPARE(w->_tsa_completer->model()->rowCount(), int(expected.size()));
  }

  void remember_tsa() {
    store({});
    auto w = window();
    w->_remember_tsa("   ");
    w->_remember_tsa(QString());
    QVERIFY(w->_tsa_history.isEmpty());
    w->_remember_tsa("  http://tsa.one/  ");
    QCOMPARE(w->_tsa_history, QStringList{"http://tsa.one/"});
    w->_remember_tsa("http://tsa.two/");
    w->_remember_tsa("\thttp://tsa.one/\n");
    QCOMPARE(w->_tsa_history, QStringList({"http://tsa.one/", "http://tsa.two/"}));
    w->_remember_tsa("HTTP://TSA.ONE/");
    QCOMPARE(w->_tsa_history,
             QStringList({"HTTP://TSA.ONE/", "http://tsa.one/", "http://tsa.two/"}));
  }

  void remember_keeps_eight() {
    store({});
    auto w = window();
    for (int i = 1; i <= 9; ++i) w->_remember_tsa(QString("http://tsa%1.example").arg(i));
    QCOMPARE(w->_tsa_history.size(), 8);
    QCOMPARE(w->_tsa_history.first(), QString("http://tsa9.example"));
    QCOMPARE(w->_tsa_history.last(), QString("http://tsa2.example"));
    QVERIFY(!w->_tsa_history.contains("http://tsa1.example"));
    // An old entry remembered again moves to the front and nothing is dropped.
    w->_remember_tsa("http://tsa5.example");
    QCOMPARE(w->_tsa_history.size(), 8);
    QCOMPARE(w->_tsa_history.first(), QString("http://tsa5.example"));
    QCOMPARE(w->_tsa_history.count("http://tsa5.example"), 1);
    QCOMPARE(w->_tsa_history.last(), QString("http://tsa2.example"));
    w->close();
    QCOMPARE(QSettings("Velmora", "Velmora").value("tsa_history").toStringList(), w->_tsa_history);
  }

  void completer_ignores_case() {
    store({});
    auto w = window();
    QVERIFY(w->_tsa_completer != nullptr);
    QCOMPARE(w->ed_tsa->completer(), w->_tsa_completer);
    QCOMPARE(w->_tsa_completer->parent(), static_cast<QObject*>(w.get()));
    QCOMPARE(w->_tsa_completer->caseSensitivity(), Qt::CaseInsensitive);
    QVERIFY(completions(w->_tsa_completer, "http").isEmpty());
    w->_remember_tsa("http://Timestamp.Example/tsa");
    w->_remember_tsa("http://other.example/");
    QCOMPARE(completions(w->_tsa_completer, "HTTP://TIME"),
             QStringList{"http://Timestamp.Example/tsa"});
    QCOMPARE(completions(w->_tsa_completer, "http://").size(), 2);
    QVERIFY(completions(w->_tsa_completer, "ftp").isEmpty());
    // The model is the completer's own and is replaced on each refresh.
    QPointer<QAbstractItemModel> old = w->_tsa_completer->model();
    QCOMPARE(old->parent(), static_cast<QObject*>(w->_tsa_completer));
    w->_refresh_tsa_completer();
    QVERIFY(old.isNull());
  }

  void completer_offers_while_typing() {
    store({{"preset", kSafeNet}, {"tsa_history", QStringList{"http://Freetsa.example/tsr"}}});
    auto w = window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->ed_tsa->clear();
    w->ed_tsa->setFocus();
    QTest::keyClicks(w->ed_tsa, "HTTP://FREE");
    QTRY_VERIFY(w->_tsa_completer->popup()->isVisible());
    QCOMPARE(w->_tsa_completer->completionCount(), 1);
    QCOMPARE(w->_tsa_completer->currentCompletion(), QString("http://Freetsa.example/tsr"));
  }

  void stamp_fields_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");
    const QStringList fallback{"signer", "date"};
    QTest::newRow("absent") << QVariant() << fallback;
    QTest::newRow("issuer and an unknown key")
        << QVariant(QStringList{"issuer", "nepoznat"}) << QStringList{"issuer"};
    QTest::newRow("only unknown keys") << QVariant(QStringList{"x", "SIGNER"}) << fallback;
    QTest::newRow("one text") << QVariant("serial") << QStringList{"serial"};
    QTest::newRow("empty text") << QVariant("") << fallback;
    QTest::newRow("stored order") << QVariant(QStringList{"valid_to", "org", "signer"})
                                  << QStringList{"valid_to", "org", "signer"};
  }
  void stamp_fields() {
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);
    store({});
    auto w = window();
    if (stored.isValid()) w->settings->setValue("stamp_fields", stored);
    w->settings->sync();
    QCOMPARE(w->stamp_fields(), expected);
  }

  void network_timeout_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("absent") << QVariant() << 60;
    QTest::newRow("stored") << QVariant(17) << 17;
    QTest::newRow("as text") << QVariant("45") << 45;
    QTest::newRow("letters") << QVariant("abc") << 60;
    QTest::newRow("lowest") << QVariant(5) << 5;
    QTest::newRow("below the range") << QVariant(4) << 60;
    QTest::newRow("highest") << QVariant(600) << 600;
    QTest::newRow("above the range") << QVariant(601) << 60;
  }
  void network_timeout() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    store(stored.isValid() ? QVariantMap{{"network_timeout_s", stored}} : QVariantMap{});
    QCOMPARE(window()->network_timeout_s(), expected);
  }

  // The settings dialog shows the stored network budget and stores a new one at once.
  void network_timeout_in_the_dialog() {
    store({{"network_timeout_s", 90}});
    auto dialogs = std::make_unique<FakeDialogs>();
    FakeDialogs* fake = dialogs.get();
    Mendrel w(std::move(dialogs));
    int shown = -1;
    fake->on_dialog = [&](QDialog* dialog) {
      auto* spin = dialog->findChild<QSpinBox*>("spin_network_timeout");
      if (spin) {
        shown = spin->value();
        spin->setValue(25);
      }
      return int(QDialog::Rejected);
    };
    w.show_signature_info();
    QCOMPARE(shown, 90);
    QCOMPARE(QSettings("Velmora", "Velmora").value("network_timeout_s").toInt(), 25);
    QCOMPARE(w.network_timeout_s(), 25);
  }

  // The stamp's labels stay English unless the chooser asks for Montenegrin ones; the choice
  // is kept for the next window.
  void stamp_labels_chosen_in_the_dialog() {
    QVERIFY(!window()->stamp_labels_montenegrin());
    for (const bool montenegrin : {true, false}) {
      auto dialogs = std::make_unique<FakeDialogs>();
      FakeDialogs* fake = dialogs.get();
      Mendrel w(std::move(dialogs));
      bool was = !montenegrin;
      fake->on_dialog = [&](QDialog* dialog) {
        auto* box = dialog->findChild<QCheckBox*>("chk_labels_montenegrin");
        if (!box) return int(QDialog::Rejected);
        was = box->isChecked();
        box->setChecked(montenegrin);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
          if (button->text() == QStringLiteral("Sačuvaj")) button->click();
        return int(QDialog::Accepted);
      };
      w.show_signature_info();
      QCOMPARE(was, !montenegrin);  // the dialog showed the stored choice
      QCOMPARE(window()->stamp_labels_montenegrin(), montenegrin);
    }
  }

  void saving_leaves_the_stamp_items() {
    store({{"preset", kSafeNet}, {"stamp_fields", QStringList{"org", "serial"}}});
    auto w = window();
    w->_save_settings();
    QCOMPARE(w->stamp_fields(), QStringList({"org", "serial"}));
  }
};

VELMORA_QTEST_MAIN(TestSettings)
#include "test_settings.moc"

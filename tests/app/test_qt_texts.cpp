// Qt's own texts in the dialogs the program shows, offscreen: each dialog is opened through the
// program's dialogs seam (QtUserDialogs) or its context menus, and none of its captions,
// buttons, menu items, tool tips or column titles is left in English.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "app/support/isolated_env.h"
#include "base/translations.h"
#include "dialogs/user_dialogs.h"

namespace {

// Texts Qt shows in English when no catalogue is loaded, as they appear once "&" and a closing
// ":" or "..." are taken away.
const QStringList kEnglish{"Look in",
                           "File name",
                           "Files of type",
                           "Directory",
                           "Open",
                           "Save",
                           "Cancel",
                           "OK",
                           "Yes",
                           "No",
                           "Close",
                           "Back",
                           "Forward",
                           "Parent Directory",
                           "Create New Folder",
                           "List View",
                           "Detail View",
                           "Name",
                           "Size",
                           "Type",
                           "Date Modified",
                           "Kind",
                           "Undo",
                           "Redo",
                           "Cut",
                           "Copy",
                           "Paste",
                           "Delete",
                           "Select All",
                           "Show Details",
                           "Hide Details",
                           "Enter a value",
                           "Recent Places",
                           "Sidebar",
                           "My Computer",
                           "Computer",
                           "New Folder",
                           "Rename",
                           "Show hidden files",
                           "Go back",
                           "Go forward",
                           "Go to the parent directory",
                           "Change to list view mode",
                           "Change to detail view mode",
                           "All Files (*)",
                           "Choose",
                           "Abort",
                           "Retry",
                           "Ignore",
                           "Apply",
                           "Help",
                           "Discard",
                           "Save As",
                           "Copy Link Location"};

// Reduces a caption to the form used in kEnglish: "Save &As..." becomes "Save As" and "Look in:"
// becomes "Look in". Each ending is tried once, in the order listed.
QString bare(QString text) {
  text.remove(QLatin1Char('&'));
  text = text.trimmed();
  for (const QString& end : {QStringLiteral("..."), QStringLiteral("…"), QStringLiteral(":")})
    if (text.endsWith(end)) text.chop(end.size());
  return text.trimmed();
}

// Blank texts are dropped, but the others are stored untouched, so tests can compare exact
// captions with their "&" and colon.
void add(QStringList& out, const QString& text) {
  if (!text.trimmed().isEmpty()) out << text;
}

// Every text a user can see in `root`: titles, labels, buttons and their tool tips, combo box
// items, menu and tool actions, column titles.
QStringList visible_texts(QWidget* root) {
  QStringList out;
  add(out, root->windowTitle());
  // findChildren() searches all levels but leaves out `root` itself, which is therefore added
  // afterwards. Hidden children are not filtered out, so their texts have to be translated as
  // well.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets << root;
  for (QWidget* w : widgets) {
    add(out, w->toolTip());
    if (auto* label = qobject_cast<QLabel*>(w)) add(out, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) add(out, button->text());
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) add(out, combo->itemText(i));
    // A header keeps no titles of its own; they come from its model, so one without a model is
    // passed over.
    if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model())
      for (int i = 0; i < header->count(); ++i)
        add(out, header->model()->headerData(i, header->orientation()).toString());
    for (QAction* action : w->actions()) {
      add(out, action->text());
      // An action with no tool tip of its own returns one derived from its text, so the same
      // caption may be listed twice, which does no harm to the checks.
      add(out, action->toolTip());
    }
  }
  return out;
}

// Matches whole captions and is case-sensitive: an English word inside a longer sentence is not
// reported. The original text is returned, not the reduced one, so a failure message shows what
// the user would see.
QStringList english_among(const QStringList& texts) {
  QStringList found;
  for (const QString& text : texts)
    if (kEnglish.contains(bare(text))) found << text;
  return found;
}

// Runs `open`, which shows a modal dialog and blocks until it closes; once the dialog is up
// its texts are read and it is closed (rejected).
QStringList texts_of_modal(const std::function<void()>& open) {
  // Filled by the timer's lambda while open() is still blocking, and complete once open() returns.
  // It stays empty if no modal dialog came up, which callers must check, since an empty list also
  // contains no English.
  QStringList texts;
  QTimer poll;
  // An interval of 0 fires whenever the event loop is idle, including the nested loop that a modal
  // dialog runs.
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // The dialog may not exist or be shown yet on the first ticks, so the timer simply tries
    // again.
    if (modal == nullptr || !modal->isVisible()) return;
    poll.stop();
    texts = visible_texts(modal);
    // Rejecting ends the dialog's own loop and lets open() return. A modal widget that is not a
    // QDialog would be read but left open.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  // Has to be started before open(), which does not return until the lambda has closed the dialog.
  poll.start();
  open();
  return texts;
}

// The menu's item captions, without the shortcut after the tab.
QStringList texts_of_menu(QMenu* menu) {
  // Takes ownership of `menu`, as createStandardContextMenu() hands it to the caller. A caption
  // such as "&Copy\tCtrl+C" is cut to "&Copy", and separators, having no text, are dropped by
  // add().
  QStringList texts;
  for (QAction* action : menu->actions())
    add(texts, action->text().section(QLatin1Char('\t'), 0, 0));
  delete menu;
  return texts;
}

}  // namespace

// The translations are installed on the application once, in initTestCase(), and every later test
// relies on them. Qt Test runs no test function if that step fails.
class QtTextsTest : public QObject {
  Q_OBJECT

  QtUserDialogs dialogs_;
  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QCOMPARE(install_translations(*qApp), 2);
  }

  // Ours wins over Qt's Croatian; where ours has no text, the Croatian one serves.
  void own_catalogue_first_then_croatian() {
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QString("Sačuvaj"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Otkaži"));
    // The lookup goes by context and exact source text, so the colon is part of the key.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Traži u:"));
    QCOMPARE(QCoreApplication::translate("QShortcut", "Print"), QString("Ispiši"));
  }

  // The accept button is the one caption that differs between the two dialogs. It is written with
  // its mnemonic "&" because the texts are compared as Qt holds them.
  void file_dialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("accept");  // the accept button's caption
    QTest::newRow("open") << false << "&Otvori";
    QTest::newRow("save") << true << "&Sačuvaj";
  }
  void file_dialogs() {
    QFETCH(bool, save);
    QFETCH(QString, accept);
    QWidget parent;
    // The results of the dialog calls are ignored: texts_of_modal() rejects the dialog, so no file
    // is chosen and a.pdf need not exist.
    const QStringList texts = texts_of_modal([&] {
      if (save)
        dialogs_.save_file(&parent, "Sačuvaj potpisani PDF", dir_.filePath("a.pdf"), "PDF (*.pdf)");
      else
        dialogs_.open_file(&parent, "Otvori PDF", dir_.path(), "PDF (*.pdf)");
    });
    // Without this check the next one would pass on an empty list.
    QVERIFY2(!texts.isEmpty(), "no dialog was shown");
    QVERIFY2(english_among(texts).isEmpty(), qPrintable(english_among(texts).join(" | ")));
    // The check above knows only the words in kEnglish, so the main captions and the column titles
    // are also required word for word.
    for (const QString& expected :
         {QString("Traži u:"), QString("&Ime fajla:"), QString("Vrsta fajlova:"), accept,
          QString("Otkaži"), QString("Ime"), QString("Veličina"), QString("Izmijenjen")})
      QVERIFY2(texts.contains(expected), qPrintable(expected + " missing: " + texts.join(" | ")));
  }

  // `kind` selects the branch of the switch in message_boxes(), with 4 taking the default one, so
  // the numbers here and there have to change together.
  void message_boxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("message") << 0 << QStringList{"U redu"};
    QTest::newRow("question") << 1 << QStringList{"&Da", "&Ne"};
    QTest::newRow("question with cancel") << 2 << QStringList{"&Da", "&Ne", "Otkaži"};
    QTest::newRow("password") << 3 << QStringList{"U redu", "Otkaži"};
    QTest::newRow("error with details") << 4 << QStringList{"U redu", "Detalji…"};
  }
  void message_boxes() {
    QFETCH(int, kind);
    QFETCH(QStringList, expected);
    QWidget parent;
    const QStringList texts = texts_of_modal([&] {
      switch (kind) {
        case 0:
          dialogs_.message(&parent, QMessageBox::Warning, "Potpis", "Prvo otvorite PDF.");
          break;
        case 1:
          dialogs_.question(&parent, "Nevidljivi potpis", "Napraviti nevidljivi potpis?",
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
          break;
        case 2:
          // Adds Cancel to the buttons of the previous case, so its caption is covered in a
          // question as well as in the password dialog.
          dialogs_.question(&parent, "Pitanje", "Nastaviti?",
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                            QMessageBox::Yes);
          break;
        case 3:
          dialogs_.password(&parent, "PIN tokena", "Unesi PIN tokena:");
          break;
        default:
          // The technical text goes in as a separate last argument, and this row expects a button
          // for showing the details beside the accept button.
          dialogs_.error(&parent, "Greška pri potpisivanju", "Problem s vremenskim žigom.",
                         "TimestampError: TSA http://127.0.0.1:9/: connection failed");
      }
    });
    QVERIFY2(!texts.isEmpty(), "no dialog was shown");
    QVERIFY2(english_among(texts).isEmpty(), qPrintable(english_among(texts).join(" | ")));
    for (const QString& caption : expected)
      QVERIFY2(texts.contains(caption), qPrintable(caption + " missing: " + texts.join(" | ")));
  }

  // With the system's locale at C, the file list still writes sizes, types and dates in
  // Montenegrin, and each column is as wide as its texts.
  void file_list_cells_in_montenegrin() {
    use_montenegrin_locale();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A fixed time makes the date column predictable; the 17 seconds do not appear in the expected
    // cells.
    const QDateTime when(QDate(2026, 12, 16), QTime(10, 7, 17));
    // The sizes fall on both sides of the 1024-byte step: 614 stays in bytes, 44115 / 1024 is
    // 43.08 and shows as 43,1 KB, and 3000 / 1024 is 2.93 and shows as 2,9 KB.
    for (const auto& [name, bytes] :
         {std::pair{"mali.pdf", 614}, std::pair{"veci.pdf", 44115}, std::pair{"kljuc.p12", 3000}}) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(bytes, 'x'));
      QVERIFY(file.flush());  // nothing written after the time is set
      // setFileTime() works only on an open file, so it is called before `file` goes out of scope
      // and closes.
      QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    QWidget parent;
    // Keyed by file name, so the checks do not depend on how the dialog sorts its rows.
    QMap<QString, QStringList> rows;
    bool fits = true;
    QString cut;
    QElapsedTimer waited;
    QTimer poll;
    poll.setInterval(0);
    // Polls like texts_of_modal(), but may read the list several times, because the dialog must
    // stay open until the columns have settled.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // Qt's own file dialog gives its detail view the object name "treeView"; the search depends
      // on that name.
      auto* list = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
      if (list == nullptr || !list->isVisible()) return;
      QAbstractItemModel* model = list->model();
      const QModelIndex root = list->rootIndex();
      // The file system model fills in the background, so reading waits until all three files are
      // listed.
      if (model->rowCount(root) < 3) return;
      // The header sizes its columns a moment after the rows arrive: wait for that, a while.
      if (!waited.isValid()) waited.start();
      // Each pass measures afresh, otherwise a column that was too narrow on an earlier tick would
      // still count as a failure.
      fits = true;
      cut.clear();
      for (int row = 0; row < model->rowCount(root); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
          const QString text = model->index(row, column, root).data().toString();
          cells << text;
          const int needed = list->fontMetrics().horizontalAdvance(text);
          // Column 0, the file name, is exempt from the width check. `needed` is the bare width of
          // the text without cell margins, so it is the least a column must offer.
          if (column > 0 && list->header()->sectionSize(column) < needed) {
            fits = false;
            cut += QString("%1 (%2 < %3) ")
                       .arg(text)
                       .arg(list->header()->sectionSize(column))
                       .arg(needed);
          }
        }
        // The name becomes the key, leaving size, type and date as the value; a later pass
        // overwrites the entry.
        rows[cells[0]] = cells.mid(1);
      }
      // Gives the header up to five seconds from the first complete listing. After that the dialog
      // is closed anyway, and the test fails with the cut texts instead of waiting forever.
      if (!fits && waited.elapsed() < 5000) return;
      poll.stop();
      dialog->reject();
    });
    poll.start();
    // Blocks until the lambda rejects the dialog; `rows`, `fits` and `cut` are final only after
    // this line.
    dialogs_.open_file(&parent, "Otvori PDF", folder.path(), "Svi fajlovi (*)");
    // value() returns an empty list for a file that was never listed, so that case fails the
    // comparison as well.
    QCOMPARE(rows.value("mali.pdf"), QStringList({"614 B", "PDF dokument", "16.12.2026. 10:07"}));
    QCOMPARE(rows.value("veci.pdf"), QStringList({"43,1 KB", "PDF dokument", "16.12.2026. 10:07"}));
    QCOMPARE(rows.value("kljuc.p12"), QStringList({"2,9 KB", "P12 fajl", "16.12.2026. 10:07"}));
    QVERIFY2(fits, qPrintable("cut: " + cut));
  }

  // The menus are built but never shown, so no event loop or polling is needed here.
  void context_menus() {
    QLineEdit edit("tekst");
    const QStringList line = texts_of_menu(edit.createStandardContextMenu());
    QPlainTextEdit log("log");
    // Set before the menu is created, since a read-only edit offers no cutting or pasting. For
    // that reason only `line` is checked for the paste caption below.
    log.setReadOnly(true);
    const QStringList panel = texts_of_menu(log.createStandardContextMenu());
    for (const QStringList& texts : {line, panel}) {
      QVERIFY(!texts.isEmpty());
      QVERIFY2(english_among(texts).isEmpty(), qPrintable(english_among(texts).join(" | ")));
    }
    QVERIFY(line.contains("&Kopiraj"));
    QVERIFY(line.contains("&Nalijepi"));
    QVERIFY(line.contains("Izaberi sve"));
    QVERIFY(panel.contains("&Kopiraj"));
  }
};

VELMORA_QTEST_MAIN(QtTextsTest)
#include "test_qt_texts.moc"

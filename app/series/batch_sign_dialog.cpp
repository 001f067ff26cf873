#include "series/batch_sign_dialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QUrl>

#include "base/friendly_error.h"
#include "base/wheel_guard.h"
#include "dialogs/file_dialogs.h"
#include "series/batch_outputs.h"
#include "series/batch_worker.h"

namespace {

bool is_pdf(const QString& path) {
  return QFileInfo(path).isFile() && path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

// The first line of an explanation: its title, for the table.
// Where the series' own folder is remembered between runs ("" for beside the originals).
const QString kFolderKey = QStringLiteral("batch_output_folder");

// An error box's text: the explanation, then the technical detail under its own sentence.
QString box_text(const QString& error_text) {
  const ErrorExplanation explained = explain_error(error_text);
  return explained.text + QStringLiteral("\n\n") + explained.detail;
}

// The first line of the explanation, as the series table shows it.
QString headline(const QString& error_text) {
  return explain_error(error_text).text.section(QLatin1Char('\n'), 0, 0);
}

}  // namespace

BatchSignDialog::BatchSignDialog(BatchSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
  setWindowTitle(QStringLiteral("Potpiši više dokumenata"));
  setModal(true);
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);

  auto* box_files = new QGroupBox(QStringLiteral("Dokumenti (PDF-ove možete i prevući ovdje)"));
  auto* files_layout = new QVBoxLayout(box_files);
  list_files_ = new QListWidget;
  list_files_->setObjectName(QStringLiteral("list_files"));
  list_files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  files_layout->addWidget(list_files_);
  auto* file_buttons = new QHBoxLayout;
  auto* btn_add = new QPushButton(QStringLiteral("Dodaj fajlove…"));
  auto* btn_folder = new QPushButton(QStringLiteral("Dodaj folder…"));
  auto* btn_remove = new QPushButton(QStringLiteral("Ukloni izabrane"));
  file_buttons->addWidget(btn_add);
  file_buttons->addWidget(btn_folder);
  file_buttons->addWidget(btn_remove);
  file_buttons->addStretch();
  files_layout->addLayout(file_buttons);
  layout->addWidget(box_files);
  connect(btn_add, &QPushButton::clicked, this, [this] {
    add_files(run_open_files_dialog(this, QStringLiteral("Izaberi PDF dokumente"), QString(),
                                    QStringLiteral("PDF (*.pdf)")));
  });
  connect(btn_folder, &QPushButton::clicked, this, [this] {
    const QString folder = run_folder_dialog(this, QStringLiteral("Folder s PDF-ovima"), QString());
    if (!folder.isEmpty()) add_files({folder});
  });
  connect(btn_remove, &QPushButton::clicked, this,
          [this] { qDeleteAll(list_files_->selectedItems()); });

  auto* box_output = new QGroupBox(QStringLiteral("Potpisane kopije"));
  auto* output_layout = new QVBoxLayout(box_output);
  rb_beside_ = new QRadioButton(QStringLiteral("Pored originala (…_potpisan.pdf)"));
  rb_beside_->setChecked(true);
  rb_folder_ = new QRadioButton(QStringLiteral("U folder:"));
  ed_folder_ = new QLineEdit;
  ed_folder_->setObjectName(QStringLiteral("ed_folder"));
  auto* btn_browse = new QPushButton(QStringLiteral("…"));
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(rb_folder_);
  folder_row->addWidget(ed_folder_, 1);
  folder_row->addWidget(btn_browse);
  output_layout->addWidget(rb_beside_);
  output_layout->addLayout(folder_row);
  output_layout->addWidget(new QLabel(
      QStringLiteral("Postojeći fajl se nikad ne prepisuje: ime tada dobija „ (2)“, „ (3)“…")));
  layout->addWidget(box_output);
  connect(btn_browse, &QPushButton::clicked, this, [this] {
    const QString folder =
        run_folder_dialog(this, QStringLiteral("Folder za potpisane kopije"), ed_folder_->text());
    if (!folder.isEmpty()) set_output_folder(folder);
  });

  auto* box_place = new QGroupBox(QStringLiteral("Mjesto potpisa"));
  auto* place_layout = new QFormLayout(box_place);
  cmb_placement_ = new QComboBox;
  cmb_placement_->setObjectName(QStringLiteral("cmb_placement"));
  cmb_placement_->addItems(
      {QStringLiteral("Nevidljivi potpis"),
       QStringLiteral("Označeni pravougaonik, na istoj stranici"),
       QStringLiteral("Označeni pravougaonik, na posljednjoj stranici"),
       QStringLiteral("Postojeće prazno polje (po imenu), inače pravougaonik")});
  ed_field_ = new QLineEdit;
  ed_field_->setObjectName(QStringLiteral("ed_field"));
  ed_field_->setPlaceholderText(QStringLiteral("ime polja potpisa"));
  place_layout->addRow(QStringLiteral("Pečat:"), cmb_placement_);
  place_layout->addRow(QStringLiteral("Polje:"), ed_field_);
  if (!setup_.rect_box) {
    // Without a rectangle on the open document only an invisible signature can be made.
    for (int i = 1; i < cmb_placement_->count(); ++i)
      cmb_placement_->setItemData(i, 0, Qt::UserRole - 1);
    place_layout->addRow(new QLabel(
        QStringLiteral("Za vidljiv pečat prvo označite pravougaonik na otvorenom dokumentu.")));
  } else {
    cmb_placement_->setCurrentIndex(1);
  }
  layout->addWidget(box_place);

  const QString level = QString::fromStdString(setup_.sign.pades_level);
  QString note = QStringLiteral(
                     "Nivo %1; ključ, TSA i tekstovi su iz glavnog prozora. PIN se "
                     "unosi jednom za cijelu seriju.")
                     .arg(level);
  if (setup_.token)
    note += QStringLiteral(
        "\nAko ključ traži poseban PIN za svaki potpis (npr. „Sig PIN“ lične "
        "karte), on će se tražiti za svaki dokument — to je pravilo kartice.");
  auto* lbl_note = new QLabel(note);
  lbl_note->setObjectName(QStringLiteral("lbl_note"));
  lbl_note->setWordWrap(true);
  layout->addWidget(lbl_note);

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("progress_batch"));
  progress_->setValue(0);
  lbl_status_ = new QLabel;
  lbl_status_->setObjectName(QStringLiteral("lbl_status"));
  layout->addWidget(progress_);
  layout->addWidget(lbl_status_);

  table_ = new QTableWidget(0, 3);
  table_->setObjectName(QStringLiteral("table_results"));
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Dokument"), QStringLiteral("Rezultat"), QStringLiteral("Potpisana kopija")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setToolTip(QStringLiteral("Dvoklik: otvori potpisanu kopiju ili objašnjenje greške"));
  // Room for several documents' results at once, not a two-row slit.
  table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                           6 * table_->verticalHeader()->defaultSectionSize() +
                           2 * table_->frameWidth());
  layout->addWidget(table_, 1);
  connect(table_, &QTableWidget::cellActivated, this, [this](int row, int) { open_row(row); });

  auto* buttons = new QHBoxLayout;
  auto* btn_details = new QPushButton(QStringLiteral("Detalji…"));
  btn_start_ = new QPushButton(QStringLiteral("Potpiši"));
  btn_start_->setObjectName(QStringLiteral("btn_batch_start"));
  btn_stop_ = new QPushButton(QStringLiteral("Prekini"));
  btn_stop_->setObjectName(QStringLiteral("btn_batch_stop"));
  btn_stop_->setEnabled(false);
  btn_close_ = new QPushButton(QStringLiteral("Zatvori"));
  buttons->addWidget(btn_details);
  buttons->addStretch();
  buttons->addWidget(btn_start_);
  buttons->addWidget(btn_stop_);
  buttons->addWidget(btn_close_);
  layout->addLayout(buttons);
  connect(btn_start_, &QPushButton::clicked, this, [this] { start(); });
  connect(btn_stop_, &QPushButton::clicked, this, [this] { stop(); });
  connect(btn_close_, &QPushButton::clicked, this, &BatchSignDialog::reject);
  connect(btn_details, &QPushButton::clicked, this, [this] {
    const int row = table_->currentRow();
    if (row < 0) return;
    if (row < outputs_.size() && errors_.value(row).isEmpty() && setup_.show_details)
      setup_.show_details(outputs_[row]);
    else
      open_row(row);
  });

  inputs_ = {box_files, box_output, box_place, btn_start_, btn_close_};
  // The folder of the last series that went into one, as the user left it.
  set_output_folder(
      QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).value(kFolderKey).toString());
  guard_wheel(*this);
  resize(760, 640);
}

BatchSignDialog::~BatchSignDialog() {
  if (worker_) {
    worker_->stop_after_current();
    // A document's start waits for this dialog; its pending notices are dropped so it goes on.
    while (!worker_->wait(20)) QCoreApplication::removePostedEvents(this);
  }
  pades_core::wipe_secrets(setup_.cert);
  pades_core::wipe_secrets(setup_.sign);
}

void BatchSignDialog::add_files(const QStringList& paths) {
  QStringList found;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      QDir dir(path);
      for (const QFileInfo& entry :
           dir.entryInfoList({QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files,
                             QDir::Name | QDir::IgnoreCase))
        found.push_back(entry.absoluteFilePath());
    } else if (is_pdf(path)) {
      found.push_back(QFileInfo(path).absoluteFilePath());
    }
  }
  const QStringList present = files();
  for (const QString& path : found)
    if (!present.contains(path) && list_files_->findItems(path, Qt::MatchExactly).isEmpty())
      list_files_->addItem(path);
}

QStringList BatchSignDialog::files() const {
  QStringList out;
  for (int i = 0; i < list_files_->count(); ++i) out.push_back(list_files_->item(i)->text());
  return out;
}

void BatchSignDialog::set_output_folder(const QString& folder) {
  ed_folder_->setText(folder);
  (folder.isEmpty() ? rb_beside_ : rb_folder_)->setChecked(true);
}

void BatchSignDialog::set_placement(BatchPlacement placement, const QString& field_name) {
  cmb_placement_->setCurrentIndex(static_cast<int>(placement));
  ed_field_->setText(field_name);
}

bool BatchSignDialog::running() const { return worker_ && worker_->isRunning(); }

bool BatchSignDialog::start() {
  if (running()) return false;
  const QStringList inputs = files();
  if (inputs.isEmpty()) {
    lbl_status_->setText(QStringLiteral("Dodajte bar jedan PDF."));
    return false;
  }
  QString folder;
  if (rb_folder_->isChecked()) {
    folder = ed_folder_->text().trimmed();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
      lbl_status_->setText(QStringLiteral("Izaberite folder za potpisane kopije."));
      return false;
    }
  }
  QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora")).setValue(kFolderKey, folder);
  const auto placement = static_cast<BatchPlacement>(cmb_placement_->currentIndex());
  if (placement == BatchPlacement::FieldElseRectangle && ed_field_->text().trimmed().isEmpty()) {
    lbl_status_->setText(QStringLiteral("Upišite ime polja potpisa."));
    return false;
  }

  pades_core::SignConfig sign = setup_.sign;
  pades_core::BatchOptions options;
  options.jobs = 0;
  sign.visible = placement != BatchPlacement::Invisible && setup_.rect_box.has_value();
  sign.box = sign.visible ? setup_.rect_box : std::nullopt;
  sign.on_page = placement == BatchPlacement::LastPage ? -1 : setup_.rect_page.value_or(0);
  if (!sign.visible) sign.on_page = 0;
  if (placement == BatchPlacement::FieldElseRectangle)
    options.field_if_present = ed_field_->text().trimmed().toStdString();

  outputs_ = batch_output_paths(inputs, folder);
  errors_ = QStringList(inputs.size(), QString());
  signed_ = failed_ = stopped_ = 0;
  table_->setRowCount(static_cast<int>(inputs.size()));
  for (int i = 0; i < inputs.size(); ++i) {
    table_->setItem(i, 0, new QTableWidgetItem(QFileInfo(inputs[i]).fileName()));
    table_->setItem(i, 1, new QTableWidgetItem(QStringLiteral("čeka")));
    table_->setItem(i, 2, new QTableWidgetItem(QString()));
  }
  progress_->setRange(0, static_cast<int>(inputs.size()));
  progress_->setValue(0);

  worker_ = std::make_unique<BatchWorker>(inputs, outputs_, setup_.cert, sign, options);
  pades_core::wipe_secrets(sign);
  // A document begins only once the window has seen it begin, so "Prekini" stops everything
  // that has not begun yet.
  connect(worker_.get(), &BatchWorker::document_started, this, &BatchSignDialog::on_started,
          Qt::BlockingQueuedConnection);
  connect(worker_.get(), &BatchWorker::document_done, this, &BatchSignDialog::on_done,
          Qt::QueuedConnection);
  connect(worker_.get(), &BatchWorker::finished_all, this, &BatchSignDialog::on_finished,
          Qt::QueuedConnection);
  set_busy(true);
  lbl_status_->setText(QStringLiteral("Prijava na ključ… unesite PIN ako se zatraži."));
  if (setup_.log)
    setup_.log(QStringLiteral("Potpisivanje serije od %1 dokumenata (%2)…")
                   .arg(inputs.size())
                   .arg(QString::fromStdString(setup_.sign.pades_level)));
  worker_->start();
  return true;
}

void BatchSignDialog::stop() {
  if (!running()) return;
  worker_->stop_after_current();
  btn_stop_->setEnabled(false);
  lbl_status_->setText(QStringLiteral("Prekidam nakon tekućeg dokumenta…"));
}

void BatchSignDialog::set_busy(bool busy) {
  for (QWidget* widget : inputs_) widget->setEnabled(!busy);
  btn_stop_->setEnabled(busy);
}

void BatchSignDialog::on_started(int index, int count, const QString& input) {
  if (!btn_stop_->isEnabled() && running()) return;  // stopping: keep saying so
  lbl_status_->setText(QStringLiteral("Dokument %1 od %2: %3")
                           .arg(index + 1)
                           .arg(count)
                           .arg(QFileInfo(input).fileName()));
  table_->item(index, 1)->setText(QStringLiteral("potpisuje se…"));
}

void BatchSignDialog::on_done(int index, bool ok, const QString& output,
                              const QString& error_text) {
  // The bar counts the documents dealt with; those a stop left unsigned are not among them.
  if (!error_text.startsWith(QStringLiteral("SigningCancelled:")))
    progress_->setValue(progress_->value() + 1);
  QTableWidgetItem* verdict = table_->item(index, 1);
  if (ok) {
    ++signed_;
    verdict->setText(QStringLiteral("✔ potpisan"));
    verdict->setForeground(QColor(0x1b, 0x7f, 0x2a));
    table_->item(index, 2)->setText(output);
  } else if (error_text.startsWith(QStringLiteral("SigningCancelled:"))) {
    ++stopped_;
    errors_[index] = error_text;
    verdict->setText(QStringLiteral("prekinuto — nije potpisan"));
    verdict->setForeground(QColor(0x80, 0x80, 0x80));
  } else {
    ++failed_;
    errors_[index] = error_text;
    verdict->setText(QStringLiteral("✖ ") + headline(error_text));
    verdict->setForeground(QColor(0xb0, 0x1c, 0x1c));
    const ErrorExplanation explained = explain_error(error_text);
    verdict->setToolTip(explained.text + QStringLiteral("\n\n") + explained.detail);
  }
}

void BatchSignDialog::on_finished(const QString& failure) {
  if (worker_) worker_->wait();
  set_busy(false);
  if (!failure.isEmpty()) {
    lbl_status_->setText(QStringLiteral("Serija nije počela: ") + headline(failure));
    if (setup_.log) setup_.log(QStringLiteral("✖ Greška: ") + failure);
    QMessageBox::critical(this, QStringLiteral("Greška pri potpisivanju"), box_text(failure));
  } else {
    const QString summary =
        QStringLiteral("Serija: potpisano %1 od %2 dokumenata, s greškom %3, prekinuto %4.")
            .arg(signed_)
            .arg(table_->rowCount())
            .arg(failed_)
            .arg(stopped_);
    lbl_status_->setText(summary);
    if (setup_.log)
      setup_.log((failed_ == 0 && stopped_ == 0 ? QStringLiteral("✔ ") : QStringLiteral("⚠ ")) +
                 summary);
  }
  emit series_finished();
}

void BatchSignDialog::open_row(int row) {
  if (row < 0 || row >= errors_.size()) return;
  if (errors_[row].isEmpty()) {
    if (row < outputs_.size() && QFileInfo::exists(outputs_[row]) && setup_.open_file)
      setup_.open_file(outputs_[row]);
    return;
  }
  QMessageBox::critical(this, QStringLiteral("Greška pri potpisivanju"), box_text(errors_[row]));
}

void BatchSignDialog::dragEnterEvent(QDragEnterEvent* event) {
  if (!running() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void BatchSignDialog::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  add_files(paths);
  event->acceptProposedAction();
}

void BatchSignDialog::closeEvent(QCloseEvent* event) {
  // A running series is stopped after its current document; the dialog stays until it ends.
  if (running()) {
    stop();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void BatchSignDialog::reject() {
  if (running()) {
    stop();
    return;
  }
  QDialog::reject();
}

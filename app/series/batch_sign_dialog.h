// "Potpiši više dokumenata…": the files of a series (chosen, a folder's PDFs, or dropped), where
// the signed copies go, where the stamp stands, then one signing of them all with the key,
// level, TSA and texts of the main window: a progress bar, "Prekini" (after the current
// document), and a table of results, each row opening the signed copy or explaining the error.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "pades_core/pades_core.h"

class BatchWorker;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

// What the main window hands over.
struct BatchSetup {
  pades_core::CertConfig cert;   // with the PIN; wiped when the dialog goes
  pades_core::SignConfig sign;   // level, TSA, texts, stamp items, time budget
  std::optional<int> rect_page;  // the rectangle drawn on the open document, if any
  std::optional<pades_core::PdfBox> rect_box;
  bool token = false;  // a PKCS#11 key: it may ask for a signature PIN per document
  std::function<void(const QString&)> log;           // panel and log file
  std::function<void(const QString&)> open_file;     // in the system's PDF reader
  std::function<void(const QString&)> show_details;  // the signatures of a signed copy
};

// Where the stamp of every document stands (the order of the placement list).
enum class BatchPlacement { Invisible, SamePage, LastPage, FieldElseRectangle };

class BatchSignDialog : public QDialog {
  Q_OBJECT

 public:
  BatchSignDialog(BatchSetup setup, QWidget* parent);
  ~BatchSignDialog() override;

  // Adds PDFs (and the PDFs of folders) to the list, each once.
  void add_files(const QStringList& paths);
  QStringList files() const;
  // Empty: beside each original; else that folder.
  void set_output_folder(const QString& folder);
  void set_placement(BatchPlacement placement, const QString& field_name = {});
  // Starts the series; false (with a message in the status line) when it cannot start.
  bool start();
  // "Prekini": the document under way is finished, no further one begins.
  void stop();
  bool running() const;

  // The result table: one row per document, its verdict and the signed copy.
  QTableWidget* results() const { return table_; }
  QLabel* status_label() const { return lbl_status_; }
  QProgressBar* progress() const { return progress_; }

 signals:
  void series_finished();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void on_started(int index, int count, const QString& input);
  void on_done(int index, bool ok, const QString& output, const QString& error_text);
  void on_finished(const QString& failure);
  void open_row(int row);
  void set_busy(bool busy);

  BatchSetup setup_;
  std::unique_ptr<BatchWorker> worker_;
  QStringList outputs_;
  QStringList errors_;
  int signed_ = 0, failed_ = 0, stopped_ = 0;

  QListWidget* list_files_;
  QRadioButton* rb_beside_;
  QRadioButton* rb_folder_;
  QLineEdit* ed_folder_;
  QComboBox* cmb_placement_;
  QLineEdit* ed_field_;
  QProgressBar* progress_;
  QLabel* lbl_status_;
  QTableWidget* table_;
  QPushButton* btn_start_;
  QPushButton* btn_stop_;
  QPushButton* btn_close_;
  QList<QWidget*> inputs_;  // what cannot change while the series runs
};

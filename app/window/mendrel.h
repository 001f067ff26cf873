// The main window. One class declaration; its operations are spread over mendrel_*.cpp files,
// one concern each (viewer, key source panel, settings, signing flow, details, about).
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/friendly_error.h"
#include "dialogs/user_dialogs.h"
#include "pades_core/pades_core.h"
#include "verification/trust_anchors_box.h"

class BatchSignDialog;
class ExistingFieldPicker;
class KeyOpener;
class PageLabel;
class QThread;
class SignatureBanner;
class QAbstractButton;
class QComboBox;
class QCompleter;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class SignWorker;
class SignaturePinGate;

// A failure of _collect_cert: its message is shown to the user as it stands.
class CollectCertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Mendrel : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window from main.ui and prepares it; does not show it. Tests pass their own
  // dialogs seam; the program passes none and gets QtUserDialogs.
  explicit Mendrel(std::unique_ptr<UserDialogs> dialogs = nullptr);
  ~Mendrel() override;

  // --- start-up and main window
  void _wire();
  void _open_external(const QString& path);

  // --- log
  void _log(const QString& text);

  // --- document viewer
  void open_pdf();
  void _load_pdf(const QString& path);
  void _close_doc();
  void render_page();
  int page_count() const;
  double _page_height() const;
  void go_page(int delta);
  void goto_page();
  void set_zoom(double z);
  void on_selection(const QRect& rect);
  QRect _pdf_box_to_image_rect() const;
  // The zoom at which the first page fills the width of the shown page view; absent while the
  // view is not on screen. A document opens at it.
  std::optional<double> _width_fitting_zoom() const;
  // Scrolls the page view so that `rect` (page image pixels) shows whole, or as much of it as
  // the view holds, from its top-left corner.
  void _scroll_to_rect(const QRect& rect);

  // --- key source panel
  void _toggle_cert_mode();
  void _apply_preset(const QString& name);
  std::optional<QString> _autodetect_middleware();
  // Adds the extra middleware presets whose module this machine has (OpenSC, p11-kit proxy).
  void _add_found_presets();
  void _browse_lib();
  void _browse_p12();
  bool _ensure_pin();
  QString _middleware_hint() const;
  std::optional<std::vector<pades_core::SlotInfo>> load_slots();
  std::optional<int> _current_slot_index() const;
  void check_token();
  // Throws CollectCertError with a message for the user.
  pades_core::CertConfig _collect_cert();
  // What the token in the current slot says about itself; absent when it cannot be read.
  std::optional<pades_core::TokenState> _token_state() const;
  // After a wrong PIN: the PIN field is emptied, so that PIN is never sent again.
  void _forget_pin();
  // The explanation of a token failure, with the tries left when the token's flags tell, and
  // the error text as its technical detail.
  ErrorExplanation _explain_token_failure(const QString& error_text);
  // Asked on the GUI thread for a signing's key that demands its own PIN; never stored.
  std::optional<std::string> _ask_signature_pin(const pades_core::SignaturePinRequest& request);

  // --- signing flow
  // Asks what a signing needs, opens the key (a token's off the window's thread: its login may
  // wait at the reader's PIN pad), then asks where to save and starts the worker with the
  // opened key, which then does not log in again.
  void do_sign();
  // The token's key has been opened for the signing waiting in _pending_sign: on to the save
  // dialog (or, after "Prekini", closed again); or it could not be opened: the failure is
  // reported before any save dialog.
  void _key_opened();
  void _key_failed(const QString& error_text);
  // Asks where to save and starts the worker with `key`; any other way out closes the key.
  void _sign_with_key(pades_core::OpenedKey key, pades_core::SignConfig sign, const QString& level);
  // A signing attempt that ends before its worker: the window is free again.
  void _sign_attempt_ended();
  QString _default_out() const;
  void _sign_ok(const QString& out_path);
  void _sign_err(const QString& error_text);
  QString _verify_summary(const QString& path) const;

  // --- stopping a signing (mendrel_cancel.cpp)
  // Adds the "Prekini" button beside btn_sign, hidden until a signing runs.
  void _add_cancel_button();
  void _signing_started(std::shared_ptr<std::atomic<bool>> cancel);
  void _signing_ended();
  // Asks the running signing to stop; false when none runs or it was already asked.
  bool cancel_signing();
  // True for the error text of a signing that stopped because it was asked to.
  static bool _was_cancelled(const QString& error_text);
  // True from the start of a signing (the key's opening) until its worker has reported back.
  bool signing_runs() const { return _cancel_signing != nullptr; }
  // Disables (or enables again) every control that would change what a running signing signs
  // or start a second one: opening a document, the key source, the level, the signature's
  // place, the batch button; tells signing_state_changed for the dialogs' own controls.
  void _lock_signing_inputs(bool locked);

  // --- many documents at once (mendrel_batch.cpp)
  // Adds "Potpiši više dokumenata…" under the Sign button.
  void _add_batch_button();
  // Checks the key and level as a signing does, then opens the batch dialog (modal).
  void sign_many_documents();
  // Called with the batch dialog before it is shown; tests use it to drive the dialog.
  std::function<void(BatchSignDialog&)> batch_dialog_hook = [](BatchSignDialog&) {};

  // --- settings and TSA history
  QStringList stamp_fields() const;
  // Whether the stamp's labels are Montenegrin ("Digitalno potpisao", "Datum") rather than
  // the English default; chosen in the stamp chooser, kept in the settings.
  bool stamp_labels_montenegrin() const;
  // Seconds that all network work of one signing may take (settings key network_timeout_s):
  // 60 when absent or outside 5 to 600.
  int network_timeout_s() const;
  void _setup_tsa_completer();
  void _refresh_tsa_completer();
  void _remember_tsa(const QString& url);
  bool _load_settings();
  void _save_settings();

  // --- the signature bar above the page and the signatures on the page (mendrel_banner.cpp)
  void _setup_banner();
  // Verifies the open document off the window's thread and shows the verdict in the bar; a
  // result that arrives after another document was opened (or the roots changed) is dropped.
  void _verify_for_banner();
  // The signed fields' widgets on the current page, as places a click opens.
  void _update_signature_hotspots();
  // Opens the details at the signature of the field clicked on the page.
  void _open_signature_at(int index);

  // --- signature details and stamp chooser; about and licences
  // `focus`: the index of the signature the details open at.
  void show_signature_info(const std::optional<QString>& path = std::nullopt,
                           std::optional<int> focus = std::nullopt);
  // Verifies a PDF on a thread of its own under the busy cursor; the window keeps repainting
  // meanwhile (user input waits). Trust anchors and the offline switch come from the settings.
  // Verifies off the window's thread; `xref_rebuilt`, when given, tells whether the document
  // was read from a rebuilt cross-reference.
  std::optional<std::vector<pades_core::SignatureInfo>> _verify_document(
      const QString& path, bool* xref_rebuilt = nullptr) const;
  pades_core::VerifyOptions _verify_options() const;
  // Extends the signed file at `path` to `level` ("B-LT", or "B-LTA" with the TSA of the
  // settings) in a copy the user names (never the file itself), off the window's thread; the
  // copy's path, absent when the user cancelled or it failed (then the user has been told).
  std::optional<QString> extend_signed_document(const QString& path, const QString& level,
                                                QWidget* parent);
  // The root certificate files the user trusts besides the system's (settings key
  // trust_files).
  QStringList trust_files() const;
  // Stores the list and shows it in the settings panel.
  void set_trust_files(const QStringList& files);
  void _setup_trust_box();
  void show_about();
  void show_licenses();

  // --- signing into an empty signature field of the document (mendrel_fields.cpp)
  void _attach_field_picker();
  // Offers the open document's empty signature fields beside the Sign button.
  void _offer_existing_fields();
  // Makes the chosen field the signature's place and shows its rectangle.
  void _choose_existing_field();
  // The field chosen to sign into, absent for a new field.
  std::optional<std::string> _chosen_existing_field() const;

  UserDialogs& dialogs() { return *dialogs_; }

 signals:
  // The bar shows the verdict of the open document (or is hidden: no signatures).
  void signatures_verified();
  // A signing has started (true) or ended (false).
  void signing_state_changed(bool running);

 protected:
  void closeEvent(QCloseEvent* event) override;

 public:
  // State of the window (public so that tests can read it, as the window's own code does).
  std::unique_ptr<QPdfDocument> doc;
  // The open document's form fields, drawn over each rendered page; absent when they could
  // not be read (the page is then shown without them).
  std::unique_ptr<pades_core::FormFieldLayers> doc_fields;
  std::optional<QString> pdf_path;
  // The password that opened the document, empty when it needed none; for signing and
  // verifying it, never stored or logged, wiped when the document closes.
  QString pdf_password;
  // The list of the document's empty signature fields ("Potpiši u postojeće polje").
  ExistingFieldPicker* cmb_existing_field = nullptr;
  int page_index = 0;
  double zoom = 1.5;
  std::unique_ptr<SignWorker> worker;
  // Opens a token's key for the signing about to start; the signing's records wait beside it.
  std::unique_ptr<KeyOpener> key_opener;
  std::optional<pades_core::SignConfig> _pending_sign;
  QString _pending_level;
  std::optional<int> sig_page;
  std::optional<pades_core::PdfBox> sig_pdf_box;
  std::unique_ptr<QSettings> settings;
  QStringList _tsa_history;
  QCompleter* _tsa_completer = nullptr;
  // The user has confirmed the last PIN try the token allows (asked by _ensure_pin).
  bool _final_pin_try_confirmed = false;
  // The token whose certificates were listed last: a signing refuses another token.
  std::optional<pades_core::TokenState> _chosen_token;
  // Where the running signing asks for a signature PIN; closed when the window goes.
  std::shared_ptr<SignaturePinGate> _pin_gate;
  // The stop flag of the running signing (shared with its SignConfig); empty when none runs.
  std::shared_ptr<std::atomic<bool>> _cancel_signing;

  // Controls of main.ui, reached by object name once the file is loaded.
  QAbstractButton* btn_open = nullptr;
  QAbstractButton* btn_prev = nullptr;
  QAbstractButton* btn_next = nullptr;
  QAbstractButton* btn_goto = nullptr;
  QSpinBox* spin_goto = nullptr;
  QAbstractButton* btn_zoom_in = nullptr;
  QAbstractButton* btn_zoom_out = nullptr;
  PageLabel* page_label = nullptr;
  QLabel* lbl_page = nullptr;
  QRadioButton* rb_p11 = nullptr;
  QRadioButton* rb_p12 = nullptr;
  QComboBox* cmb_preset = nullptr;
  QLineEdit* ed_lib = nullptr;
  QAbstractButton* btn_lib = nullptr;
  QComboBox* cmb_slot = nullptr;
  QAbstractButton* btn_slots = nullptr;
  QAbstractButton* btn_check = nullptr;
  QComboBox* cmb_cert = nullptr;
  QLineEdit* ed_pin = nullptr;
  QWidget* box_p11 = nullptr;
  QWidget* box_p12 = nullptr;
  QLineEdit* ed_p12 = nullptr;
  QAbstractButton* btn_p12 = nullptr;
  QLineEdit* ed_p12_pass = nullptr;
  QComboBox* cmb_level = nullptr;
  QLineEdit* ed_tsa = nullptr;
  QLineEdit* ed_reason = nullptr;
  QLineEdit* ed_location = nullptr;
  QLineEdit* ed_contact = nullptr;
  QAbstractButton* btn_sign = nullptr;
  QAbstractButton* btn_siginfo = nullptr;
  QAbstractButton* btnAbout = nullptr;
  QPlainTextEdit* log = nullptr;
  // The trusted roots in the settings panel (made in code, not in main.ui).
  TrustAnchorsBox* box_trust = nullptr;
  // Made by the program, not by main.ui: stops the running signing.
  QAbstractButton* btn_cancel = nullptr;
  // Made by the program: the signature bar above the page.
  SignatureBanner* banner = nullptr;
  // The open document's signatures as the bar's verification found them (absent: not yet,
  // or the document cannot be read), and the places of their widgets.
  std::optional<std::vector<pades_core::SignatureInfo>> shown_signatures;
  std::vector<pades_core::SignedSignatureField> _signed_widgets;
  // Counts the bar's verifications; only the latest one's result is shown.
  quint64 _banner_generation = 0;
  std::vector<QThread*> _banner_threads;
  QAbstractButton* btn_sign_many = nullptr;

 private:
  std::unique_ptr<UserDialogs> dialogs_;
};

#include "window/mendrel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "base/resources.h"
#include "base/ui_loader.h"
#include "base/wheel_guard.h"
#include "base/widgets.h"
#include "signing/key_opener.h"
#include "signing/sign_worker.h"
#include "signing/signature_pin_gate.h"
#include "window/open_request.h"

namespace {

// A control of main.ui by object name and class. Without it the window cannot work, so its
// absence stops the construction with a message that names it.
template <class W>
W* contract_widget(QWidget* window, const char* name, const char* class_name) {
  W* widget = window->findChild<W*>(QString::fromLatin1(name));
  if (widget == nullptr)
    throw std::runtime_error(std::string("main.ui nema kontrolu \u201E") + name + "\u201C (" +
                             class_name + ")");
  return widget;
}

void bind_main_ui(Mendrel& w) {
#define VELMORA_BIND(member, Class) w.member = contract_widget<Class>(&w, #member, #Class)
  VELMORA_BIND(btn_open, QAbstractButton);
  VELMORA_BIND(btn_prev, QAbstractButton);
  VELMORA_BIND(btn_next, QAbstractButton);
  VELMORA_BIND(btn_goto, QAbstractButton);
  VELMORA_BIND(spin_goto, QSpinBox);
  VELMORA_BIND(btn_zoom_in, QAbstractButton);
  VELMORA_BIND(btn_zoom_out, QAbstractButton);
  VELMORA_BIND(page_label, PageLabel);
  VELMORA_BIND(lbl_page, QLabel);
  VELMORA_BIND(rb_p11, QRadioButton);
  VELMORA_BIND(rb_p12, QRadioButton);
  VELMORA_BIND(cmb_preset, QComboBox);
  VELMORA_BIND(ed_lib, QLineEdit);
  VELMORA_BIND(btn_lib, QAbstractButton);
  VELMORA_BIND(cmb_slot, QComboBox);
  VELMORA_BIND(btn_slots, QAbstractButton);
  VELMORA_BIND(btn_check, QAbstractButton);
  VELMORA_BIND(cmb_cert, QComboBox);
  VELMORA_BIND(ed_pin, QLineEdit);
  VELMORA_BIND(box_p11, QWidget);
  VELMORA_BIND(box_p12, QWidget);
  VELMORA_BIND(ed_p12, QLineEdit);
  VELMORA_BIND(btn_p12, QAbstractButton);
  VELMORA_BIND(ed_p12_pass, QLineEdit);
  VELMORA_BIND(cmb_level, QComboBox);
  VELMORA_BIND(ed_tsa, QLineEdit);
  VELMORA_BIND(ed_reason, QLineEdit);
  VELMORA_BIND(ed_location, QLineEdit);
  VELMORA_BIND(ed_contact, QLineEdit);
  VELMORA_BIND(btn_sign, QAbstractButton);
  VELMORA_BIND(btn_siginfo, QAbstractButton);
  VELMORA_BIND(btnAbout, QAbstractButton);
  VELMORA_BIND(log, QPlainTextEdit);
#undef VELMORA_BIND
}

// Each handler catches the failures of its own action; this is only the last line of
// defence, since an exception must never unwind through Qt's event loop.
void guarded(Mendrel* w, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    const QString what = QString::fromUtf8(e.what());
    log_to_file(QStringLiteral("Neočekivana greška:\n") + what);
    w->dialogs().error(w, QStringLiteral("Greška"),
                       QStringLiteral("Neočekivana greška — radnja nije završena."), what);
  }
}

}  // namespace

Mendrel::Mendrel(std::unique_ptr<UserDialogs> dialogs)
    : QMainWindow(nullptr),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>()) {
  const QDir here(HERE());
  const QString ui_path = here.filePath(QStringLiteral("main.ui"));
  if (load_ui(ui_path, this) == nullptr)
    throw std::runtime_error("Ne mogu učitati " + QDir::toNativeSeparators(ui_path).toStdString());
  bind_main_ui(*this);
  // The page widget keeps the size of the rendered page at the top left of the page area:
  // a layout pass (the window resized, the signature bar shown) never stretches it.
  if (auto* page_layout = findChild<QBoxLayout*>(QStringLiteral("layout_page")))
    page_layout->setAlignment(page_label, Qt::AlignLeft | Qt::AlignTop);
  _add_cancel_button();
  _setup_banner();
  _add_batch_button();

  const QString icon_path = here.filePath(QStringLiteral("icon_velmora.ico"));
  if (QFileInfo::exists(icon_path)) setWindowIcon(QIcon(icon_path));

  doc.reset();
  pdf_path.reset();
  page_index = 0;
  zoom = 1.5;
  worker.reset();
  sig_page.reset();
  sig_pdf_box.reset();
  settings = std::make_unique<QSettings>(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
  _tsa_history.clear();

  // Wired before the restore, so the handlers run while stored settings are applied.
  _wire();
  accept_pdf_drops(*this);
  _setup_tsa_completer();
  _setup_trust_box();
  _add_found_presets();
  _apply_preset(cmb_preset->currentText());
  _toggle_cert_mode();
  if (!_load_settings()) _autodetect_middleware();

  for (const char* name : {"label_2", "label_3"})
    if (auto* label = findChild<QWidget*>(QString::fromLatin1(name))) label->adjustSize();
  // A wheel turned to scroll the side panel must not change the level or the key.
  guard_wheel(*this);

  log_to_file(environment_report());
  _log(QStringLiteral("Log fajl: ") + LOG_FILE());
}

Mendrel::~Mendrel() {
  // A signing still running is stopped and waited for before the window goes: its network
  // waits end at once, it writes nothing, and no thread is destroyed while it runs. A
  // signature PIN it would ask for is answered as cancelled, since no window is left to ask in.
  if (_pin_gate) _pin_gate->close();
  // A key still opening is waited for (a PIN-pad login ends at the reader) and closed again.
  if (key_opener && key_opener->isRunning() && _cancel_signing) _cancel_signing->store(true);
  key_opener.reset();
  if (worker && worker->isRunning() && _cancel_signing && !_cancel_signing->exchange(true))
    log_to_file(QStringLiteral("Potpisivanje prekinuto zatvaranjem prozora."));
  if (worker) worker->wait();
  // The bar's verifications only read; each is waited for, and its result dropped.
  for (QThread* thread : _banner_threads) {
    thread->wait();
    delete thread;
  }
}

void Mendrel::_wire() {
  const auto on = [this](std::function<void()> action) {
    return [this, action = std::move(action)] { guarded(this, action); };
  };
  connect(btn_open, &QAbstractButton::clicked, this, on([this] { open_pdf(); }));
  connect(btn_prev, &QAbstractButton::clicked, this, on([this] { go_page(-1); }));
  connect(btn_next, &QAbstractButton::clicked, this, on([this] { go_page(+1); }));
  connect(btn_goto, &QAbstractButton::clicked, this, on([this] { goto_page(); }));
  if (auto* spin_edit = spin_goto->findChild<QLineEdit*>())
    connect(spin_edit, &QLineEdit::returnPressed, this, on([this] { goto_page(); }));
  // The zoom is read at the moment of the click.
  connect(btn_zoom_in, &QAbstractButton::clicked, this, on([this] { set_zoom(zoom + 0.25); }));
  connect(btn_zoom_out, &QAbstractButton::clicked, this, on([this] { set_zoom(zoom - 0.25); }));
  connect(page_label, &PageLabel::selectionMade, this,
          [this](const QRect& rect) { guarded(this, [this, rect] { on_selection(rect); }); });
  connect(rb_p11, &QRadioButton::toggled, this, on([this] { _toggle_cert_mode(); }));
  connect(cmb_preset, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { guarded(this, [this, text] { _apply_preset(text); }); });
  connect(btn_lib, &QAbstractButton::clicked, this, on([this] { _browse_lib(); }));
  connect(btn_slots, &QAbstractButton::clicked, this, on([this] { load_slots(); }));
  connect(btn_check, &QAbstractButton::clicked, this, on([this] { check_token(); }));
  connect(btn_p12, &QAbstractButton::clicked, this, on([this] { _browse_p12(); }));
  connect(btn_sign, &QAbstractButton::clicked, this, on([this] { do_sign(); }));
  connect(btn_siginfo, &QAbstractButton::clicked, this,
          on([this] { show_signature_info(std::nullopt); }));
  connect(btnAbout, &QAbstractButton::clicked, this, on([this] { show_about(); }));
  _attach_field_picker();
}

void Mendrel::_open_external(const QString& path) {
  QString error;
  if (!dialogs_->open_external(path, &error))
    dialogs_->message(this, QMessageBox::Warning, QStringLiteral("Otvori"),
                      QStringLiteral("Ne mogu otvoriti fajl:\n") + error);
}

void Mendrel::_log(const QString& text) {
  log->appendPlainText(text);
  log_to_file(text);
}

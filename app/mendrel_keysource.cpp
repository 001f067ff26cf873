#include "mendrel.h"

void Mendrel::_toggle_cert_mode() {}
void Mendrel::_apply_preset(const QString&) {}
std::optional<QString> Mendrel::_autodetect_middleware() { return std::nullopt; }
void Mendrel::_browse_lib() {}
void Mendrel::_browse_p12() {}
bool Mendrel::_ensure_pin() { return true; }
QString Mendrel::_middleware_hint() const { return {}; }
std::optional<std::vector<pades_core::SlotInfo>> Mendrel::load_slots() { return std::nullopt; }
std::optional<int> Mendrel::_current_slot_index() const { return std::nullopt; }
void Mendrel::check_token() {}
pades_core::CertConfig Mendrel::_collect_cert() { throw CollectCertError("nije izgrađeno"); }

#include "mendrel.h"

QStringList Mendrel::stamp_fields() const { return {QStringLiteral("signer"), QStringLiteral("date")}; }
void Mendrel::_setup_tsa_completer() {}
void Mendrel::_refresh_tsa_completer() {}
void Mendrel::_remember_tsa(const QString&) {}
bool Mendrel::_load_settings() { return false; }
void Mendrel::_save_settings() {}
void Mendrel::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }

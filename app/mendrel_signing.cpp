#include "mendrel.h"
#include "sign_worker.h"

void Mendrel::do_sign() {}
QString Mendrel::_default_out() const { return {}; }
void Mendrel::_sign_ok(const QString&) {}
void Mendrel::_sign_err(const QString&) {}
QString Mendrel::_verify_summary(const QString&) const { return {}; }

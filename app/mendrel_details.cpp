#include "mendrel.h"

void Mendrel::show_signature_info(const std::optional<QString>&) {}

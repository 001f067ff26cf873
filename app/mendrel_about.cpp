#include "mendrel.h"

void Mendrel::show_about() {}
void Mendrel::show_licenses() {}

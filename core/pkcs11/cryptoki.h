// The PKCS#11 types and constants, from p11-kit's header in its standard (CK_*) spelling.
#pragma once

#include <p11-kit/pkcs11.h>

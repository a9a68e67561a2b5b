#include "transforms/cipher/sha512.h"

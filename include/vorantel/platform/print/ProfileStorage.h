#pragma once

// Print profiles share the film profile record and storage, on their own database file.
#include "vorantel/platform/film/ProfileStorage.h"

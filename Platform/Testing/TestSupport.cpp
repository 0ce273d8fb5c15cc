#include "Platform/Testing/TestSupport.hpp"

// The runtime's file-local modulus, reached through tests/ac/ac_module_access.cpp.
#pragma once

extern "C" double test_ac_module(double re, double im);

// The WebAssembly SIMD kernel's writer, for format.cpp: built only where
// SMD_WASM_SIMD128 is defined (a module built with -msimd128).
#pragma once

namespace smd_internal {

// put_usual_reals_avx2's promise in WebAssembly lanes: " %.4f" of eight
// floats, when every one has |real| * 10^4 below 999999.5 (at most
// "-dd.dddd"); null, having written nothing that counts, otherwise. May
// write a few bytes past the text.
char* put_usual_reals_wasm(const float* reals, char* out);

}  // namespace smd_internal

// What the CPU the engine runs on offers beyond the build's baseline, asked
// once; the loops that have a faster way on such a CPU choose it from here.
#pragma once

// x86 CPUs with AVX-512 byte operations (BW, VL, VBMI) and byte compress
// and expand (VBMI2), and BMI2: true when this CPU and build have them.
bool CpuHasAvx512ByteCompress();
// x86 CPUs with AVX-512 byte permutes (BW, VL, VBMI): true when this CPU
// and build have them and the system keeps their registers.
bool CpuHasAvx512BytePermute();
// x86 CPUs with AVX2: true when this CPU and build have them.
bool CpuHasAvx2();

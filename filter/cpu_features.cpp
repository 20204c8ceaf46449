// CpuFeatureFlags: the processor feature word (CPUID leaf 1, EDX).

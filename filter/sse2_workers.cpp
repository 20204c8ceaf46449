// The SSE2 workers.

stats::median::x

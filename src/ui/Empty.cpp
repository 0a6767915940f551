// Keeps the view library non-empty until its first view lands.

// Keeps the library non-empty while its classes are being written.

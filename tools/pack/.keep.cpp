// Keeps the packer library non-empty while it has no other source.

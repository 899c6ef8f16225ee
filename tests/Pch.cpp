// The owner of the precompiled test-framework header; it defines nothing.

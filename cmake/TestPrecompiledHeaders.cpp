// The owner of the test suites' precompiled headers (see yox_add_test_targets): nothing to run.

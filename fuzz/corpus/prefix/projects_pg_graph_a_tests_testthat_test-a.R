test_that("alpha", expect_true(TRUE))

a::b::c
f()::x
pkg::{x}
pkg::1
pkg::TRUE
x |> return()

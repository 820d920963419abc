- 1
! flag
~ x + y
? help
!!x
( x )
( a + b )
(
  x # note
)
(# c
x)
(x

)

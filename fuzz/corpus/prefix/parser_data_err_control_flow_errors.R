if a b
if (a b
if ( ) x
for i in x y
for (1 in x) y
while (x y
function(a b) 1
function(a,) 1
function(TRUE) 1
\ x

)
{ ) }
f(])
f(})
x]]
else
a[1]; b]]

x y
f(,,) g
{ a b }

function(x = -) 1
function(a = x[) b
function(a = {b) x
function(a = b +) c

function(x = ) 1

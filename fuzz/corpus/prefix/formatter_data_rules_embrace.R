f({{ x }})
f({{x}}, y)
x <- {{ y }}
f({ # c
  {x}
})
f({
  {
    # the column to use
    col
  }
})
f({ {x} # why
})
summarise(data, total = {{ var }})
g <- {{ x }} + 1

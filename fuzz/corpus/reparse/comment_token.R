x # a @<comment@|note@>
y

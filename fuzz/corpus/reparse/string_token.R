x <- "a @<string@|str\"ing@>"

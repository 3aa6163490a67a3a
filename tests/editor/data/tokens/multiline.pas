s := 'open
still
end';
{ brace
inside
close } x
(* paren
inside
close *) y

select 'a
b
c' from t /* one
two
three */ where
